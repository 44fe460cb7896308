// Loads a window's state and a language file from arbitrary INI text: a
// form with one control of every kind the persistence knows reads the text as
// the program's INI file, and the translator applies it as a language. Only
// the suite's exceptions may come out; the window stays usable.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "Vcl/Dialogs.h"
#include "Vcl/ExtCtrls.h"
#include "Vcl/FileCtrl.h"
#include "Vcl/Forms.h"

namespace {

// Temporary folder made once at set-up and kept for the whole process; HOME and the XDG variables
// point at it, so the app data and the INI file written for each input stay inside it.
QTemporaryDir* gDir = nullptr;
// One form built once and reused for every input, so whatever one input loads into its controls is
// still there when the next input is read.
QWidget* gForm = nullptr;
TTranslator* gTranslator = nullptr;

// Returns the pointer it was given, so a control can be created, named and set up in one
// expression.
template <class T>
T* Named(T* obj, const char* name)
{
    obj->setObjectName(QString::fromLatin1(name));
    return obj;
}

// Each control is a child of the form, except three kinds: the tab page, owned through addTab; the
// two splitter labels, owned through addWidget; and chkFrame, which sits one level down inside the
// frame, so nested controls are read too. The check box is tristate, so its third state is a value
// it can take.
void BuildForm()
{
    gForm = Named(new QWidget, "frmFuzz");
    auto* check = Named(new QCheckBox(QStringLiteral("Check"), gForm), "chkA");
    check->setTristate(true);
    Named(new QComboBox(gForm), "cmbA")->addItems({"a", "b"});
    Named(new TFilterComboBox(gForm), "cmbFilter");
    Named(new QLineEdit(gForm), "edtA");
    Named(new TBrixSpinEdit(gForm), "spnA");
    auto* tabs = Named(new QTabWidget(gForm), "pgcA");
    tabs->addTab(Named(new QWidget, "tabOne"), QStringLiteral("One"));
    Named(new QKeySequenceEdit(gForm), "hkA");
    Named(new TRadioGroup(gForm), "rgA")->SetItems({"x", "y"});
    Named(new QSlider(gForm), "trkA");
    Named(new TToggleSwitch(gForm), "tsA");
    Named(new TShape(gForm), "shpA");
    Named(new TColorDialog(gForm), "dlgColor");
    Named(new TFontDialog(gForm), "dlgFont");
    Named(new TOpenDialog(gForm), "dlgOpen");
    Named(new TDirectoryListBox(gForm), "lstDirs");
    Named(new TFileListBox(gForm), "lstFiles");
    auto* split = Named(new QSplitter(gForm), "splA");
    split->addWidget(new QLabel(QStringLiteral("l")));
    split->addWidget(new QLabel(QStringLiteral("r")));
    Named(new TQuillFloatSpinEdit(gForm), "fseA");
    Named(new TBrixListBox(gForm), "lstA")->SetItems({"1", "2"});
    Named(new QPushButton(QStringLiteral("&Go"), gForm), "btnGo");
    auto* frame = Named(new TFrame(gForm), "fraA");
    Named(new QCheckBox(frame), "chkFrame");
}

}  // namespace

// The order counts. The platform is chosen before QApplication exists, and offscreen needs no
// display. The variables are set before AppData is created, so its paths land in the temporary
// folder. The form needs the application, and the translator needs AppData.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps the argc and argv it is given for as long as it lives.
    static int qtArgc = 1;
    static char name[] = "fuzz_form_state";
    static char* qtArgv[] = {name, nullptr};
    (void)argc;
    (void)argv;
    // Never deleted; it lives until the process ends.
    new QApplication(qtArgc, qtArgv);
    gDir = new QTemporaryDir;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(var, QFile::encodeName(gDir->path()).constData(), 1);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraFuzzForms"), QString(), false);
    BuildForm();
    gTranslator = new TTranslator(AppData);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs the set-up here if it has not run yet; the form pointer serves as the sign.
    if (!gForm) LLVMFuzzerInitialize(nullptr, nullptr);
    const QString ini = gDir->filePath(QStringLiteral("state.ini"));
    QFile f(ini);
    // Aborts rather than skipping the input, since every step below reads this file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    try {
        // A fresh INI reader for each input; its section name is the form's object name. Only the
        // suite's exceptions are caught, and anything else ends the run.
        TIniFileVCL(QStringLiteral("frmFuzz"), ini).LoadForm(gForm, asFull);
    } catch (const Exception&) {
    }
    try {
        // The same file is then applied as a language file.
        gTranslator->SetCurLanguage(ini);
    } catch (const Exception&) {
    }
    // Clears the RAM log, so entries written for one input do not pile up over the run.
    AppData->RamLog->Clear();
    return 0;
}
