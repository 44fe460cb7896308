// The tests' fake ComfyUI and SD WebUI servers on one port of 127.0.0.1, so
// that the local AI providers can be tried by hand without a graphics card:
// point the AI settings' server at the printed address. Their paths do not
// overlap ("/prompt", "/history/...", "/view", "/upload/image",
// "/object_info/...", "/queue" against "/sdapi/v1/..."), so both answer at
// once. Runs until SIGINT or SIGTERM.
//
//   fake-ai [--port N]     (default 8188; 0 picks a free port)
#include "support/FakeComfyUI.h"
#include "support/FakeSDWebUI.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

void Usage()
{
    std::fprintf(stderr, "usage: fake-ai [--port N]   (N in 0..65535, default 8188; 0 picks a free port)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    long port = 8188;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (!end || *end || port < 0 || port > 65535) {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }
    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QCoreApplication app(argc, argv);
    std::unique_ptr<LocalHttpServer> server;
    try {
        server = std::make_unique<LocalHttpServer>(quint16(port));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-ai: cannot listen on 127.0.0.1:%ld (%s)\n", port, e.what());
        return 1;
    }
    auto comfy = std::make_unique<FakeComfyUI>(*server);
    auto sd = std::make_unique<FakeSDWebUI>(*server);
    std::printf("ComfyUI and SD WebUI fakes on %s\n", qPrintable(server->BaseUrl()));
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    // The server first: its handlers point into the fakes.
    server.reset();
    sd.reset();
    comfy.reset();
    return 0;
}
