// kelvra-fake-ai: the fake AI service on its own, for `kelvra serve`, the browser tests and
// manual trials. Point Kelvra at it with
//   KELVRA_AI_SERVICE_URL=http://127.0.0.1:PORT KELVRA_PROVIDER_URL=http://127.0.0.1:PORT/api/v1
// Its request log and scripted replies are at /__fake/log, /__fake/script and /__fake/reset
// (see FakeAiService).
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/fake_ai_service.h"

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--port" || a == "-p") && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::cerr << "Usage: kelvra-fake-ai [--port N]\n"
                         "Serves plausible answers for every AI service endpoint on 127.0.0.1;\n"
                         "GET /__fake/log lists the requests, POST /__fake/script queues replies.\n";
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start

    try {
        kelvra::test::FakeAiService fake(port);
        std::cout << "KELVRA_AI_SERVICE_URL=" << fake.url() << "\n"
                  << "KELVRA_PROVIDER_URL=" << fake.provider_url() << std::endl;
        int sig = 0;
        sigwait(&stop, &sig);
    } catch (const std::exception& e) {
        std::cerr << "kelvra-fake-ai: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
