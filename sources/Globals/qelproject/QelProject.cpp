// The project service's description, get envelope and reply.
#include "Globals/qelproject/QelProject.h"

#include "Globals/net/bnMsInternet.h"

#include <QRegularExpression>

#include <pugixml.hpp>

namespace QelProject {

namespace {

// The text after the first occurrence of each marker in turn; empty when one is missing.
QString After(const QString &text, std::initializer_list<const char *> markers)
{
    // Each search starts where the previous marker ended, so the markers must be listed in
    // document order. In "a=1 b a=2" the markers "b", "a=" give "2", not "1 b a=2".
    qsizetype from = 0;
    for (const char *marker : markers) {
        const QString m = QString::fromLatin1(marker);
        const qsizetype at = text.indexOf(m, from);
        if (at < 0)
            return {};
        from = at + m.size();
    }
    return text.mid(from);
}

// The text between the first quotation mark and the next one.
QString Quoted(const QString &text)
{
    // Only double quotes delimit. For ="ab" the marks are at 1 and 4, so mid(2, 2) gives "ab". A
    // missing mark gives an empty text, the same result as an empty pair of quotes.
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return {};
    return text.mid(open + 1, close - open - 1);
}

// Removes what would make the envelope ill-formed XML, plus tab, CR, LF and DEL. Both halves of a
// surrogate pair pass the test, so characters beyond U+FFFF survive.
QString CleanText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

// Steps down one level or throws, so a chain of calls reports the exact level at which a reply
// departs from the expected shape. pugixml does not resolve namespaces: the name has to match
// literally, prefix included.
pugi::xml_node Child(pugi::xml_node parent, const char *name)
{
    const pugi::xml_node node = parent.child(name);
    if (!node)
        throw EProjectError(QStringLiteral("в ответе службы проектов нет элемента %1 внутри %2")
                                .arg(QLatin1String(name), QString::fromUtf8(parent.name())));
    return node;
}

// Used where the element's name does not matter, only its place. Text and other non-element nodes
// before it are skipped.
pugi::xml_node FirstElement(pugi::xml_node parent)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element)
            return n;
    throw EProjectError(QStringLiteral("в ответе службы проектов нет элемента внутри %1").arg(QString::fromUtf8(parent.name())));
}

// A repeated attribute name keeps its last value, because insert replaces the earlier one.
QMap<QString, QString> Attributes(pugi::xml_node node)
{
    QMap<QString, QString> out;
    for (const pugi::xml_attribute a : node.attributes())
        out.insert(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
    return out;
}

} // namespace

QString WsdlObjectPath(const QString &path)
{
    QString object = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    object += QStringLiteral("?WSDL");
    // One pass halves a run of slashes, so "///" becomes "//" and needs a second pass; the loop
    // ends when no pair is left.
    while (object.contains(QStringLiteral("//")))
        object.replace(QStringLiteral("//"), QStringLiteral("/"));
    return object;
}

QString TargetNamespace(const QString &wsdl)
{
    // The first targetNamespace after the schema's opening is taken; one on the definitions
    // element stands earlier and is passed over. A missing marker gives an empty text.
    return Quoted(After(wsdl, {"<wsdl:types", "<s:schema", "targetNamespace="}));
}

QString ServiceLocation(const QString &wsdl)
{
    // "<wsdl:port" is also the beginning of "<wsdl:portType", so the search passes "<wsdl:service"
    // first, which leaves behind the port types declared before it.
    return Quoted(After(wsdl, {"<wsdl:definitions", "<wsdl:service", "<wsdl:port", "<soap:address", "location="}));
}

ServiceAddress CheckedServiceAddress(const QString &location)
{
    // Checked before anything is taken from the address. It also stops the empty text that
    // ServiceLocation returns when the description lacks a marker.
    if (!location.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        throw EProjectError(QStringLiteral("адрес службы проектов — не адрес https: ") + location);
    ServiceAddress address;
    address.host = GetHostFromUrl(location);
    if (address.host.isEmpty())
        throw EProjectError(QStringLiteral("в адресе службы проектов нет имени сервера: ") + location);
    address.path = GetPathFromUrl(location);
    try {
        // A port that cannot be read raises some std::exception; it is rethrown as EProjectError
        // so callers have one type to catch.
        address.port = static_cast<int>(GetPortFromUrl(location));
    } catch (const std::exception &e) {
        throw EProjectError(QStringLiteral("адрес службы проектов: ") + QString::fromUtf8(e.what()));
    }
    return address;
}

QByteArray GetEnvelope(const QString &targetNamespace, const GetRequest &request)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node envelope = doc.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    envelope.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
    pugi::xml_node get = envelope.append_child("soap:Body").append_child("get");
    // As the default namespace on get, it also covers the parameter elements added below, which
    // carry no prefix. pugixml copies the string, so the temporary byte array may die with the
    // statement.
    get.append_attribute("xmlns") = CleanText(targetNamespace).toUtf8().constData();
    // Text goes in unescaped, as pugixml escapes "<" and "&" when saving; escaping it here would
    // double it.
    const auto add = [&](const char *name, const QString &value) {
        get.append_child(name).text() = CleanText(value).toUtf8().constData();
    };
    add("tppNumb", QString::number(request.chamberNumber));
    add("armNumb", QString::number(request.workstationNumber));
    add("tppKey", request.chamberKey);
    add("expertLogin", request.expertLogin);
    add("expertPaswd", request.expertPassword);
    add("expertName", request.expertName);
    add("userLogin", request.userLogin);
    add("certNumber", QString::number(request.certNumber));
    struct Writer : pugi::xml_writer
    {
        QByteArray out;
        void write(const void *data, size_t size) override
        {
            // pugixml may deliver the document in several pieces, so each one is appended.
            out.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
        }
    } writer;
    // The declaration node above is the document's one declaration.
    doc.save(writer, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.out;
}

QString MaskedForLog(const QByteArray &envelope)
{
    QString text = QString::fromUtf8(envelope);
    // A value cannot hold a raw "<" since saving escapes it: the password a<b is written a&lt;b,
    // and [^<]* covers all of it up to the closing tag. \1 demands that this tag has the same
    // name. A new secret field in GetEnvelope must be added here too, or it reaches the log in the
    // clear.
    static const QRegularExpression secret(QStringLiteral("<(expertPaswd|tppKey)>[^<]*</\\1>"));
    text.replace(secret, QStringLiteral("<\\1>***</\\1>"));
    return text;
}

int Project::fontSize(int n) const
{
    bool ok = false;
    // The whole text must be a number: "12" gives 12, while "12pt" and an absent attribute give
    // 10. No range is enforced, so "0" comes back as 0.
    const int size = value(QStringLiteral("fSize%1").arg(n)).toInt(&ok, 10);
    return ok ? size : 10;
}

bool Project::noAct() const
{
    const auto it = row.constFind(QStringLiteral("actPresent"));
    if (it == row.cend())
        return true;
    const QString v = it->trimmed();
    bool numeric = false;
    const int number = v.toInt(&numeric, 10);
    // A number counts as present unless it is zero, and other text only when it is "true" in any
    // case. So "1" and "True" give false from this method, while "0", "no" and an empty value give
    // true.
    const bool present = numeric ? number != 0 : v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    return !present;
}

Reply ParseReply(const QByteArray &reply)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(reply.constData(), static_cast<size_t>(reply.size()),
                                                          pugi::parse_default,
                                                          pugi::encoding_utf8);
    if (!parsed || !doc.document_element())
        throw EProjectError(QStringLiteral("ответ службы проектов — не документ XML (ошибка разбора в позиции %1)").arg(parsed.offset));
    // The path is root, soap:Body, first element, getResult, first element; the names of the root
    // and of the two first elements are not checked.
    const pugi::xml_node result = FirstElement(Child(FirstElement(Child(doc.document_element(), "soap:Body")), "getResult"));
    Reply out;
    // Looked for before ROWDATA, because an error reply need not contain a project.
    if (const pugi::xml_node error = result.child("Error")) {
        out.errorText = QString::fromUtf8(error.text().get());
        const qsizetype colon = out.errorText.indexOf(QLatin1Char(':'));
        bool ok = false;
        // "403: denied" gives 403. Without a colon ok stays false, so the text is refused just as
        // "denied: 403" is, instead of passing as code 0.
        const int code = colon < 0 ? 0 : out.errorText.left(colon).trimmed().toInt(&ok, 10);
        if (!ok)
            throw EProjectError(QStringLiteral("в ошибке из ответа службы проектов нет кода: ") + out.errorText);
        out.errorCode = code;
        // The project stays empty here, so callers must test errorCode before using it.
        return out;
    }
    const pugi::xml_node row = Child(Child(result, "ROWDATA"), "ROW");
    out.project.row = Attributes(row);
    // The list element is required but may be empty, which gives a project without goods. The
    // order of the goods is that of the reply.
    for (pugi::xml_node g = Child(row, "uGoodsList").first_child(); g; g = g.next_sibling())
        if (g.type() == pugi::node_element)
            out.project.goods.append(Attributes(g));
    return out;
}

QString ErrorMessage(int code, const QString &errorText)
{
    if (code == 403)
        return QStringLiteral("Ошибка авторизации.");
    if (code == 404)
        return QStringLiteral("Такого проекта на сервере нет. Возможно его уже забрали.");
    // The text still begins with its code, so the user sees the number as well.
    return QStringLiteral("Сервер вернул ошибку: ") + errorText;
}

} // namespace QelProject
