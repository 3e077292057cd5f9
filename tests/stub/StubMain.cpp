// Stand-alone stub server for trying the programs by hand: makes a fresh CA and server
// certificate in a folder, serves files as routes, and runs until SIGINT or SIGTERM.
//
//   qz7_https_stub_server <folder> [--require-client-cert] [--route METHOD PATH STATUS FILE]...
//
// Prints "port <n>" and "ca <folder>/ca.pem" on standard output once it listens; point
// QZ7_CA_FILE at that CA (and QZ7_CLIENT_CERT/QZ7_CLIENT_KEY at the client pair it made).
#include "HttpsStub.h"
#include "TestPki.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [--require-client-cert] [--route METHOD PATH STATUS FILE]...\n", argv[0]);
        return 2;
    }
    // Wait for the end signal in this thread alone; the server thread inherits the mask.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    try {
        const QString folder = QString::fromLocal8Bit(argv[1]);
        const TestStub::PkiFiles pki = TestStub::CreateTestPki(folder);
        TestStub::StubOptions options;
        options.certFile = pki.serverCert;
        options.keyFile = pki.serverKey;
        struct Route { QByteArray method, path; int status; QString file; };
        QList<Route> routes;
        for (int i = 2; i < argc; ++i) {
            const QByteArray arg = argv[i];
            if (arg == "--require-client-cert") {
                options.clientCert = TestStub::ClientCertMode::Require;
                options.clientCaFile = pki.caCert;
            } else if (arg == "--route" && i + 4 < argc) {
                routes.append({argv[i + 1], argv[i + 2], QByteArray(argv[i + 3]).toInt(), QString::fromLocal8Bit(argv[i + 4])});
                i += 4;
            } else {
                std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
                return 2;
            }
        }
        TestStub::HttpsStub stub(options);
        for (const Route &r : routes) {
            stub.route(r.method, r.path, [r](const TestStub::StubRequest &) {
                QFile f(r.file);
                if (!f.open(QIODevice::ReadOnly))
                    return TestStub::StubResponse::text("cannot read " + QFile::encodeName(r.file) + '\n', 500);
                TestStub::StubResponse response;
                response.status = r.status;
                response.body = f.readAll();
                return response;
            });
        }
        std::printf("port %u\nca %s\n", static_cast<unsigned>(stub.port()), QFile::encodeName(pki.caCert).constData());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&endSignals, &signal);
        stub.stop();
        for (const TestStub::StubRequest &r : stub.requests())
            std::fprintf(stderr, "%s %s (%lld bytes)\n", r.method.constData(), r.target.constData(),
                         static_cast<long long>(r.body.size()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
