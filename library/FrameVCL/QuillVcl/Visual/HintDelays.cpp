/*
 * Stores the hint delays in globals that a proxy style reads on every tool-tip delay query. The
 * proxy is installed once over a fresh copy of the active style.
 */
#include "QuillVcl/Visual/HintDelays.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

int GWakeUp = 700;
int GHideAfter = 10000;

class THintDelayStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override
    {
        if (Hint == SH_ToolTip_WakeUpDelay) return GWakeUp;
        if (Hint == SH_ToolTip_FallAsleepDelay) return GHideAfter;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

}  // namespace

void SetHintDelays(int WakeUpMs, int HideAfterMs)
{
    // Negative delays are clamped to 0.
    GWakeUp = std::max(0, WakeUpMs);
    GHideAfter = std::max(0, HideAfterMs);
    // Without a QApplication, only the values are stored.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Once the proxy is active, updating the globals is enough.
    if (dynamic_cast<THintDelayStyle*>(QApplication::style())) return;
    // The proxy owns its base: a fresh instance of the active style.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new THintDelayStyle(base));
}

int HintWakeUpDelay() { return GWakeUp; }
int HintHideAfter() { return GHideAfter; }
