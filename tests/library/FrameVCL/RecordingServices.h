#pragma once
// Shell and sound services for tests: record what would have been started,
// opened, trashed or played, and answer from settable results.

#include "Platform/SessionPower.h"
#include "Platform/Shell.h"
#include "Platform/Sound.h"
#include "support/ServiceSwap.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

class RecordingShell final : public IShellService {
public:
    struct Start { QString Program; QStringList Args; QString WorkDir; };

    ShellResult StartProgram(const QString& program, const QStringList& args, const QString& workDir) override
    {
        Starts.append({program, args, workDir});
        return StartResult;
    }
    ShellResult OpenWithDesktop(const QString& target) override
    {
        Opened.append(target);
        return OpenResult;
    }
    // Recorded in Opened too; OpenedLater tells the callers that do not wait.
    void OpenWithDesktopLater(const QString& target) override
    {
        OpenedLater.append(target);
        OpenWithDesktop(target);
    }
    bool ShowInFolder(const QString& file) override
    {
        Shown.append(file);
        return ShowResult;
    }
    bool MoveToTrash(const QString& path) override
    {
        Trashed.append(path);
        return TrashWorks && QFile::remove(path);  // stands in for a move into the Trash
    }
    QStringList DisplaySettingsCommand() override { return DisplayCommand; }

    QList<Start> Starts;
    QStringList Opened, OpenedLater, Shown, Trashed;
    ShellResult StartResult, OpenResult;
    bool ShowResult = true;
    bool TrashWorks = true;
    QStringList DisplayCommand;
};

class RecordingSound final : public ISoundService {
public:
    void PlayFile(const QString& fileName) override { Files.append(fileName); }
    void PlayTones(const QList<ToneStep>& tones) override { Tones.append(tones); }
    QStringList Files;
    QList<QList<ToneStep>> Tones;
};

// Session power for tests: records each logind question and request
// (never sent) while it lives.
class RecordingPowerRequests final : public ISessionPowerService {
public:
    QString Can(const QString&) override { return QStringLiteral("yes"); }
    bool Request(const QString& method, bool) override
    {
        Requests.append(method);
        return true;
    }
    QStringList Requests;
    ServiceSwap<ISessionPowerService> Use{SessionPower, SetSessionPowerService, this};
};

// Installs both recorders for the lifetime of a test.
struct ScopedRecordingServices {
    RecordingShell Shell;
    RecordingSound Sound;
    ServiceSwap<IShellService> UseShell{::Shell, SetShellService, &Shell};
    ServiceSwap<ISoundService> UseSound{::Sound, SetSoundService, &Sound};
};
