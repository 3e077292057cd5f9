// The project service's description, envelope and reply: what goes to the service and what the
// editors take from its answer.
#include "Globals/qelproject/QelProject.h"
#include "tests/stub/StrictXml.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace QelProject;

namespace {

// Checks the service description parsing, the address check, the request envelope and the reply
// parsing, comparing each result with a value written out here. kWsdl is the description sample,
// while ReplyWith puts a payload into the SOAP frame that ParseReply takes apart. Refusal turns a
// raised EProjectError into its text, which StartsInRussian then judges, so a refusal test covers
// both the raising and the wording. The tests share these helpers but no changing state, so they
// can run in any order.
const QString kWsdl = QStringLiteral(
    "<?xml version=\"1.0\"?><wsdl:definitions targetNamespace=\"urn:outer\">"
    "<wsdl:types><s:schema elementFormDefault=\"qualified\" targetNamespace=\"http://qel.example/\"/></wsdl:types>"
    "<wsdl:service name=\"Qel\"><wsdl:port name=\"QelSoap\"><soap:address location=\"https://qel.example:9444/svc/x.asmx\"/>"
    "</wsdl:port><wsdl:port name=\"Other\"><soap:address location=\"https://other:1/\"/></wsdl:port></wsdl:service>"
    "</wsdl:definitions>");

// The payload goes in as it stands, so a caller must pass well-formed markup with its own escapes,
// such as &quot; inside an attribute. A malformed payload makes the whole reply malformed.
QByteArray ReplyWith(const QByteArray &result)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body><getResponse xmlns=\"http://qel.example/\"><getResult><DATAPACKET>"
           + result + "</DATAPACKET></getResult></getResponse></soap:Body></soap:Envelope>";
}

// The message of the refusal the call raises ("" when it raises none); the clerk reads it, so it
// starts in Russian whatever values it carries after.
template <typename F>
QString Refusal(F &&call)
{
    // Only EProjectError is caught. Any other exception passes through and fails the test, so a
    // broken input must be refused with exactly this type.
    try {
        call();
    } catch (const EProjectError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

bool StartsInRussian(const QString &text)
{
    // The emptiness test comes first because at(0) needs a character. It also makes a call that
    // raised nothing fail the check. The bounds are the Unicode Cyrillic block.
    return !text.isEmpty() && text.at(0) >= QChar(0x0400) && text.at(0) <= QChar(0x04FF);
}

} // namespace

TEST(QelDescription, PathNamespaceAndAddressComeFromTheirPlaces)
{
    EXPECT_EQ(WsdlObjectPath(QStringLiteral("svc/x.asmx")), QStringLiteral("/svc/x.asmx?WSDL"));
    // Doubled slashes, leading or inner, must shrink to one, and the line above shows a missing
    // leading slash being added. All these spellings therefore ask for the same path.
    EXPECT_EQ(WsdlObjectPath(QStringLiteral("//svc//x.asmx")), QStringLiteral("/svc/x.asmx?WSDL"));
    // The sample has two targetNamespace attributes, and the outer one comes first in the text.
    // The schema's is expected, so taking the first match would fail here.
    EXPECT_EQ(TargetNamespace(kWsdl), QStringLiteral("http://qel.example/"));
    // The sample also has two ports with different addresses; the one expected belongs to QelSoap,
    // not to Other.
    EXPECT_EQ(ServiceLocation(kWsdl), QStringLiteral("https://qel.example:9444/svc/x.asmx"));
    EXPECT_TRUE(ServiceLocation(QString()).isEmpty());
}

TEST(QelDescription, CredentialsGoOnlyToAnHttpsAddress)
{
    const ServiceAddress a = CheckedServiceAddress(QStringLiteral("https://qel.example:9444/svc/x.asmx"));
    EXPECT_EQ(a.host, QStringLiteral("qel.example"));
    EXPECT_EQ(a.port, 9444);
    EXPECT_EQ(a.path, QStringLiteral("/svc/x.asmx"));
    // The scheme is accepted in capitals, and an address without a port gets the HTTPS default of
    // 443.
    EXPECT_EQ(CheckedServiceAddress(QStringLiteral("HTTPS://qel.example/svc")).port, 443);
    // In order: plain HTTP, no scheme, another scheme, no host, a port above 65535, and nothing at
    // all.
    for (const char *bad : {"http://qel.example:80/svc", "qel.example:9444/svc", "ftp://qel.example/", "https://",
                            "https://qel.example:99999/", ""}) {
        SCOPED_TRACE(bad);
        const QString refusal = Refusal([bad] { CheckedServiceAddress(QString::fromLatin1(bad)); });
        EXPECT_TRUE(StartsInRussian(refusal)) << refusal.toStdString();
    }
}

TEST(QelEnvelope, HoldsTheValuesInOrderCleanedOfControlCharacters)
{
    GetRequest r;
    r.chamberNumber = 5;
    r.workstationNumber = 12;
    r.chamberKey = QStringLiteral("KEY<&>");
    // The control characters must vanish without leaving a gap, so "p\x0bw" below becomes "pw".
    // That escape ends before the w because w is no hexadecimal digit. The 0x7F in userLogin must
    // go too, although XML itself would allow it.
    r.expertLogin = QStringLiteral("ivan\x01\x1b");
    r.expertPassword = QStringLiteral("p\x0bw");
    r.expertName = QStringLiteral("Иванов\x1f И.");
    r.userLogin = QStringLiteral("user\x7f");
    r.certNumber = 777;
    const QByteArray body = GetEnvelope(QStringLiteral("http://qel.example/"), r);
    ASSERT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    // A conforming SOAP service reads the request strictly: one declaration, one document.
    EXPECT_EQ(TestStub::StrictXmlProblem(body), QString()) << body.toStdString();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(body.constData(), body.size()));
    const pugi::xml_node env = doc.document_element();
    EXPECT_STREQ(env.name(), "soap:Envelope");
    EXPECT_STREQ(env.attribute("xmlns:soap").value(), "http://schemas.xmlsoap.org/soap/envelope/");
    EXPECT_STREQ(env.attribute("xmlns:xsi").value(), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_STREQ(env.attribute("xmlns:xsd").value(), "http://www.w3.org/2001/XMLSchema");
    const pugi::xml_node get = env.child("soap:Body").child("get");
    EXPECT_STREQ(get.attribute("xmlns").value(), "http://qel.example/");
    QStringList names, values;
    // Collecting every child in document order lets the two comparisons below catch a swapped,
    // missing or extra element, which a lookup by name would not notice.
    for (pugi::xml_node n = get.first_child(); n; n = n.next_sibling()) {
        names << QString::fromUtf8(n.name());
        values << QString::fromUtf8(n.text().get());
    }
    EXPECT_EQ(names, QStringList({"tppNumb", "armNumb", "tppKey", "expertLogin", "expertPaswd", "expertName",
                                  "userLogin", "certNumber"}));
    EXPECT_EQ(values, QStringList({"5", "12", "KEY<&>", "ivan", "pw", QStringLiteral("Иванов И."), "user", "777"}));

    const QString logged = MaskedForLog(body);
    // The search is case-sensitive, so the element name tppKey does not match; only a leftover of
    // the key's value would.
    EXPECT_FALSE(logged.contains(QStringLiteral("KEY"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("<expertPaswd>pw<")));
    EXPECT_TRUE(logged.contains(QStringLiteral("<expertPaswd>***</expertPaswd>")));
    EXPECT_TRUE(logged.contains(QStringLiteral("<expertLogin>ivan</expertLogin>")));
}

TEST(QelReply, ProjectWithGoods)
{
    const Reply r = ParseReply(ReplyWith(
        "<ROWDATA><ROW Exporter=\"ООО &quot;Ромашка&quot;\" d122=\"Россия\" fSize1=\"8\" fSize2=\"x\" actPresent=\"1\""
        " actNumber=\"A-1\"><uGoodsList><G d6=\"1\" d8=\"Чай\"/><G d6=\"2\"/><Other d11=\"inv\"/></uGoodsList></ROW></ROWDATA>"));
    ASSERT_FALSE(r.errorCode);
    EXPECT_EQ(r.project.value(QStringLiteral("Exporter")), QStringLiteral("ООО \"Ромашка\""));
    EXPECT_EQ(r.project.value(QStringLiteral("Importer")), QString());
    EXPECT_EQ(r.project.fontSize(1), 8);
    // "x" is no number, so the size falls back to 10. The next line expects the same for an
    // attribute that is absent.
    EXPECT_EQ(r.project.fontSize(2), 10);
    EXPECT_EQ(r.project.fontSize(5), 10);
    EXPECT_FALSE(r.project.noAct());
    // The third entry is an Other element, not a G: entries count as goods whatever their element
    // name.
    ASSERT_EQ(r.project.goods.size(), 3);
    EXPECT_EQ(r.project.goods[0].value(QStringLiteral("d8")), QStringLiteral("Чай"));
    EXPECT_EQ(r.project.goods[2].value(QStringLiteral("d11")), QStringLiteral("inv"));

    Project p;
    // A project without an actPresent attribute counts as having no act, the same as an explicit
    // "0" or "false".
    EXPECT_TRUE(p.noAct());
    for (const char *v : {"0", "false", "False"}) {
        p.row[QStringLiteral("actPresent")] = QString::fromLatin1(v);
        EXPECT_TRUE(p.noAct()) << v;
    }
    // "-1" stands for true here, so a test for "1" alone would not do.
    for (const char *v : {"1", "-1", "true"}) {
        p.row[QStringLiteral("actPresent")] = QString::fromLatin1(v);
        EXPECT_FALSE(p.noAct()) << v;
    }
}

TEST(QelReply, ErrorsAndBrokenReplies)
{
    struct Case
    {
        QByteArray error;
        int code;
        const char *message;
    };
    // The code is the number before the colon. 403 and 404 have fixed messages that drop the
    // server's words, while 500 shows the code and the text as received.
    const Case cases[] = {
        {"403:denied", 403, "Ошибка авторизации."},
        {"404:gone", 404, "Такого проекта на сервере нет. Возможно его уже забрали."},
        {"500:Internal", 500, "Сервер вернул ошибку: 500:Internal"},
    };
    for (const Case &c : cases) {
        const Reply r = ParseReply(ReplyWith("<Error>" + c.error + "</Error>"));
        // This has to stop the test on failure, because the next lines dereference the optional.
        ASSERT_TRUE(r.errorCode);
        EXPECT_EQ(*r.errorCode, c.code);
        EXPECT_EQ(ErrorMessage(*r.errorCode, r.errorText), QString::fromUtf8(c.message));
    }
    // In order: no XML, an error without a code, a code that is no number, no row, a row with
    // nothing in it, and well-formed XML that is no envelope. All must be refused rather than give
    // an empty project.
    for (const QByteArray &bad : {QByteArray("not xml"), ReplyWith("<Error>no colon</Error>"),
                                  ReplyWith("<Error>x:y</Error>"), ReplyWith("<ROWDATA/>"),
                                  ReplyWith("<ROWDATA><ROW/></ROWDATA>"), QByteArray("<a><b/></a>")}) {
        SCOPED_TRACE(bad.constData());
        const QString refusal = Refusal([&bad] { ParseReply(bad); });
        EXPECT_TRUE(StartsInRussian(refusal)) << refusal.toStdString();
    }
}
