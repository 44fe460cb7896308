#include "EffectEditors.h"

#include "FormCountDown.h"
#include "FormWallType.h"
#include "VmMonitorEx.h"
#include "VmPluginHost.h"

namespace {

class TEffectEditors : public IPluginEditors {
public:
    void EditCountDown(TQuillCountDown& CntDown, IMonitorList* Monitors) override
    {
        TfrmCountDown::CreateFormModal(&CntDown, Monitors);
    }
};

}  // namespace

void InstallEffectEditors()
{
    static TEffectEditors editors;
    SetPluginEditors(&editors);
    // The chooser records the choice itself when it closes with OK.
    TVmMonitorEx::EffectChooser = [](TVmMonitorEx* Monitor) {
        TfrmWallType::ShowEditor(Monitor);
        return false;
    };
}
