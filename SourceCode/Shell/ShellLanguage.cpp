/*
 * Registers swLanguage. Its ShowModal opens the translation selector and runs Done when it closes,
 * or runs Done at once when there is no translator.
 */
#include "ShellLanguage.h"

#include "AutoTranslator/FormTranslSelector.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/AppData.h"
#include "ShellWindows.h"

#include <memory>

void RegisterLanguageWindow()
{
    RShellWindow e;
    e.ShowModal = [](std::function<void()> Done) {
        TAppData* app = TAppData::Instance();
        if (!app || !app->Translator) {
            if (Done) Done();
            return;
        }
        TfrmTranslSelector* f = TfrmTranslSelector::ShowAsModal();
        // The shared holder is emptied on the first Closed, so Done runs at most once.
        auto once = std::make_shared<std::function<void()>>(std::move(Done));
        QObject::connect(f, &TQuillForm::Closed, f, [once] {
            std::function<void()> run = std::move(*once);
            *once = nullptr;
            if (run) run();
        });
    };
    RegisterShellWindow(swLanguage, std::move(e));
}
