/*
 * Plays sound files and synthesized tones by starting an external player found on the PATH, paplay
 * first and aplay otherwise, and only when a PulseAudio or PipeWire socket is found. Sound()
 * returns the installed service or else the built-in desktop one. PlayTones writes the PCM from
 * SynthesizeTones to the player's standard input and blocks until the player ends. StartTones
 * hands a heap QProcess, parented to the application, to the event loop. Both tone paths use the
 * same kRate for the samples and for the player's arguments.
 */
#include "Platform/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Sample rate in Hz for both the synthesis and the player's arguments, so the two always agree; a
// 100 ms step is 2205 samples, 4410 bytes.
constexpr int kRate = 22050;

QString RuntimeDir()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

class DesktopSound final : public ISoundService {
public:
    void PlayFile(const QString& fileName) override
    {
        if (!SoundServerRunning() || !QFileInfo(fileName).isFile()) return;
        QString tool = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (tool.isEmpty()) tool = QStandardPaths::findExecutable(QStringLiteral("aplay"));
        if (tool.isEmpty()) return;
        QStringList args;
        // Only aplay gets -q to silence its progress output; the second test is needed because
        // "paplay" also ends with "aplay".
        if (tool.endsWith(QLatin1String("aplay")) && !tool.endsWith(QLatin1String("paplay")))
            args << QStringLiteral("-q");
        args << QFileInfo(fileName).absoluteFilePath();  // never read as an option
        QProcess::startDetached(tool, args);
    }

    void PlayTones(const QList<ToneStep>& tones) override
    {
        QString tool;
        QStringList args;
        if (tones.isEmpty() || !TonePlayer(tool, args)) return;
        int totalMs = 0;
        // Negative durations count as zero, as in SynthesizeTones: {440, 200} and {0, -50} give
        // 200 ms.
        for (const ToneStep& t : tones) totalMs += std::max(0, t.Duration);
        QProcess p;
        p.start(tool, args);
        // A player that has not started within 500 ms leaves the tones unplayed.
        if (!p.waitForStarted(500)) return;
        p.write(SynthesizeTones(tones, kRate));
        // Closing standard input tells the player that the stream has ended, so it exits once the
        // samples are played.
        p.closeWriteChannel();
        // The caller is blocked for the length of the tones, plus the player's start-up at most.
        if (!p.waitForFinished(totalMs + 500)) {
            p.kill();
            // After the kill, a short wait lets the killed process be reaped.
            p.waitForFinished(200);
        }
    }

    void StartTones(const QList<ToneStep>& tones) override
    {
        QString tool;
        QStringList args;
        QCoreApplication* app = QCoreApplication::instance();
        if (tones.isEmpty() || !app || !TonePlayer(tool, args)) return;
        int totalMs = 0;
        for (const ToneStep& t : tones) totalMs += std::max(0, t.Duration);
        // The player goes when it ends, fails to start or outlives the tones.
        auto* p = new QProcess(app);
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) p->deleteLater();
        });
        // The timer is parented to p, so it is dropped if p is deleted first; tones of 300 ms are
        // cut off after 2300 ms at most.
        QTimer::singleShot(totalMs + 2000, p, [p] {
            p->kill();
            p->deleteLater();
        });
        p->start(tool, args);
        // The samples are handed over right after start without waiting; the event loop delivers
        // them.
        p->write(SynthesizeTones(tones, kRate));
        p->closeWriteChannel();
    }

private:
    // The raw-PCM player and its arguments; false without a sound server or player.
    static bool TonePlayer(QString& Tool, QStringList& Args)
    {
        if (!SoundServerRunning()) return false;
        Tool = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (!Tool.isEmpty()) {
            // The raw format must match SynthesizeTones: mono, 16-bit little-endian, at kRate.
            Args = {QStringLiteral("--raw"), QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                    QStringLiteral("--format=s16le")};
            return true;
        }
        Tool = QStandardPaths::findExecutable(QStringLiteral("aplay"));
        if (Tool.isEmpty()) return false;
        Args = {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-f"),
                QStringLiteral("S16_LE"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                QStringLiteral("1")};
        return true;
    }
};

DesktopSound gDesktopSound;
// The installed service, not owned; nullptr selects gDesktopSound.
ISoundService* gSound = nullptr;

}  // namespace

ISoundService& Sound() { return gSound ? *gSound : gDesktopSound; }

void SetSoundService(ISoundService* service) { gSound = service; }

bool SoundServerRunning()
{
    // A set PULSE_SERVER counts as running without checking that it answers.
    if (qEnvironmentVariableIsSet("PULSE_SERVER")) return true;
    const QString run = RuntimeDir();
    if (run.isEmpty()) return false;
    return QFileInfo::exists(run + QStringLiteral("/pulse/native")) || QFileInfo::exists(run + QStringLiteral("/pipewire-0"));
}

QByteArray SynthesizeTones(const QList<ToneStep>& tones, int sampleRate)
{
    qint64 total = 0;
    // Integer division truncates each step: 10 ms at 22050 Hz is 220 samples, not 220.5. The
    // second loop computes n the same way, so pos never passes the end.
    for (const ToneStep& t : tones) total += qint64(std::max(0, t.Duration)) * sampleRate / 1000;
    // Two bytes per sample, zero-filled, so pauses and steps with Frequency <= 0 stay silent.
    QByteArray pcm(int(total * 2), '\0');
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    qint64 pos = 0;
    for (const ToneStep& t : tones) {
        const qint64 n = qint64(std::max(0, t.Duration)) * sampleRate / 1000;
        if (t.Frequency > 0) {
            const double step = 2.0 * std::numbers::pi * t.Frequency / sampleRate;
            // Linear fade-in and fade-out of 5 ms, 110 samples at 22050 Hz, or half the step when
            // it is shorter. For n of 0 or 1, fade is 0 and neither branch runs, so it never
            // divides by zero.
            const qint64 fade = std::min<qint64>(n / 2, sampleRate / 200);  // 5 ms
            for (qint64 i = 0; i < n; ++i) {
                double gain = 0.4;
                if (i < fade) gain *= double(i) / fade;
                else if (i >= n - fade) gain *= double(n - 1 - i) / fade;
                const auto v = static_cast<qint16>(std::lround(std::sin(step * i) * gain * 32767.0));
                // The low byte comes first whatever the host's byte order.
                out[(pos + i) * 2] = uchar(v & 0xFF);
                out[(pos + i) * 2 + 1] = uchar((v >> 8) & 0xFF);
            }
        }
        pos += n;
    }
    return pcm;
}
