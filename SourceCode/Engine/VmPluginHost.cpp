/*
 * Holds the process-wide plug-in editors pointer and two replaceable hooks, the still-initializing
 * check and the error handler, each in a function-local static so it exists before first use. Each
 * public call runs the installed hook when one is set and otherwise falls back to the application
 * object's behaviour, and RunGuarded routes any exception from a callback into that error path.
 */
#include "VmPluginHost.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"

#include <exception>

namespace {

IPluginEditors* gEditors = nullptr;

std::function<void()>& InitCheck()
{
    static std::function<void()> check;
    return check;
}

std::function<void(const QString&)>& ErrorHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

}  // namespace

IPluginEditors* PluginEditors()
{
    return gEditors;
}

void SetPluginEditors(IPluginEditors* Editors)
{
    gEditors = Editors;
}

void RaiseIfStillInitializing()
{
    // An installed check replaces the application's own check entirely.
    if (InitCheck()) {
        InitCheck()();
        return;
    }
    TAppData::RaiseIfStillInitializing();
}

void SetStillInitializingCheck(std::function<void()> Check)
{
    InitCheck() = std::move(Check);
}

void HandleApplicationError(const QString& Message)
{
    if (ErrorHandler()) {
        ErrorHandler()(Message);
        return;
    }
    // Without an application object the error is only shown, not logged.
    if (AppData)
        AppData->LogError(Message);
    MessageError(Message);
}

void SetApplicationErrorHandler(std::function<void(const QString&)> Handler)
{
    ErrorHandler() = std::move(Handler);
}

bool RunGuarded(const std::function<void()>& Fn, const std::function<void()>& OnError)
{
    QString message;
    try {
        Fn();
        return true;
    } catch (const EAssertionFailed& e) {
        message = e.FullMessage();
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    // OnError runs guarded too, so an exception from it is reported on its own before Fn's
    // message.
    if (OnError)
        RunGuarded(OnError);
    HandleApplicationError(message);
    return false;
}
