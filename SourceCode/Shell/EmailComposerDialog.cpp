/*
 * Installs the playlist's e-mail composer callback: each call builds a new composer form over the
 * main form, restores its saved state and translation, fills subject, body and attachment from the
 * arguments and shows it modally. The form frees itself when closed. PlaylistDialogsChanged then
 * announces the changed dialog set.
 */
#include "EmailComposerDialog.h"

#include "FormEmailComposer.h"
#include "FormPlaylistActions.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/PathEdit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include "QuillVcl/Visual/LabelEdit.h"

void RegisterEmailComposer()
{
    PlaylistDialogs().EmailComposer = [](const QString& Subject, const QString& Body, const QString& Attachment) {
        auto* form = new TfrmComposer(ApplicationMainForm());
        form->DefaultCloseAction = caFree;
        form->SetAutoState(asFull);
        form->LoadFormState();
        if (TAppData* app = TAppData::Instance(); app && app->Translator) app->Translator->LoadTranslation(form, true);
        form->Initialize();
        // The HTML option is unchecked and disabled, so the user cannot switch it on.
        form->chkSendAsHtml->setChecked(false);
        form->chkSendAsHtml->setEnabled(false);
        form->lblInfoAttachment->show();
        form->edtSubject->setText(Subject);
        form->mmoEmailBody->setPlainText(Body);
        form->edtAttachment->SetPath(Attachment);
        TAppData::ShowModal(form);
    };
    // Called after the assignment, so the announcement reflects the new composer.
    PlaylistDialogsChanged();
}
