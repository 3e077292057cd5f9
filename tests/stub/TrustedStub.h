// A stub on 127.0.0.1 with certificates made for this test, which the programs the test starts
// trust (QZ7_CA_FILE) and reach without a proxy; the CA setting is put back at the end.
#pragma once
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>

namespace TestStub {

class TrustedStub
{
public:
    TrustedStub();
    ~TrustedStub();
    TrustedStub(const TrustedStub &) = delete;
    TrustedStub &operator=(const TrustedStub &) = delete;

private:
    QTemporaryDir m_pkiDir;
    QByteArray m_previousCa;

public:
    PkiFiles pki;
    std::unique_ptr<HttpsStub> stub;
};

} // namespace TestStub
