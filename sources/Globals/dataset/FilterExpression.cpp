// Parser and evaluator of the dataset's expression filter (grammar in DataSet.h).
#include "Globals/dataset/FilterExpression.h"

#include "Globals/dataset/DataSetInternal.h"

// Turns a filter text into a tree of conditions and tests rows against it. Parser reads the text
// one token ahead by recursive descent and hands the root to DataSetFilterExpression. bind then
// replaces field names with indexes and converts constants to the types of the fields they meet,
// and evaluate walks the tree with a short-lived Evaluator for the row. The indexes and the kept
// pointer belong to one field list, so bind must run again when that list changes. An expression
// that was not bound accepts the row.
struct DataSetFilterOperand
{
    bool isField = false;
    QString name;     // field name
    int index = -1;   // bound field
    QVariant literal; // constant as written
};

struct DataSetFilterNode
{
    enum Kind { And, Or, Not, Compare, Like, IsNull };
    Kind kind = Compare;
    // And and Or use both branches, and Not uses left alone. The condition kinds leave both null
    // and keep their data in a and b.
    std::unique_ptr<DataSetFilterNode> left;
    std::unique_ptr<DataSetFilterNode> right;
    DataSetFilterOperand a;
    DataSetFilterOperand b;
    QString op;
    // Set by the inner "not" of "is not null" and "not like". A leading "not" makes a Not node of
    // its own instead.
    bool negated = false;
    // Bound: the constant in the type of the field it meets, or invalid when it cannot be
    // converted (the comparison is then made on texts).
    QVariant boundA;
    QVariant boundB;
};

namespace {

[[noreturn]] void syntaxError(const QString &text, const QString &what)
{
    throw EDataSetError(QStringLiteral("Условие фильтра \"%1\": %2").arg(text, what).toStdString());
}

struct Token
{
    enum Kind { End, Name, Text, Number, Op, LParen, RParen } kind = End;
    QString text;
};

// Recursive descent with one token of lookahead: m_tok is the next token not yet consumed, and
// m_bracketed describes that same token. Each parse method starts on its first token and leaves
// m_tok just after its last. Precedence rises from parseOr through parseAnd and parseNot to
// parseCondition.
class Parser
{
public:
    explicit Parser(const QString &source) : m_src(source) { advance(); }

    std::unique_ptr<DataSetFilterNode> parseAll()
    {
        auto node = parseOr();
        // parseOr stops at the first token it cannot use, so without this check "a=1 b=2" would be
        // accepted as "a=1".
        if (m_tok.kind != Token::End)
            syntaxError(m_src, QStringLiteral("неожиданный элемент \"%1\"").arg(m_tok.text));
        return node;
    }

private:
    bool isKeyword(const char *word) const
    {
        // A name in square brackets does not count as a keyword, which is how a field called "or"
        // can be written: [or]=1.
        return m_tok.kind == Token::Name && !m_bracketed
               && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    void advance()
    {
        m_bracketed = false;
        while (m_pos < m_src.size() && m_src[m_pos].isSpace())
            ++m_pos;
        if (m_pos >= m_src.size()) {
            // At the end of the text further calls keep yielding End, so the parse methods can
            // look ahead without a bounds check.
            m_tok = {Token::End, {}};
            return;
        }
        const QChar c = m_src[m_pos];
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            m_tok = {c == QLatin1Char('(') ? Token::LParen : Token::RParen, QString(c)};
            ++m_pos;
            return;
        }
        if (c == QLatin1Char('\'')) {
            QString text;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_src.size())
                    syntaxError(m_src, QStringLiteral("текст не закрыт кавычкой"));
                if (m_src[m_pos] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'it''s' gives it's. A
                    // single one closes the literal.
                    if (m_pos + 1 < m_src.size() && m_src[m_pos + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                text += m_src[m_pos++];
            }
            m_tok = {Token::Text, text};
            return;
        }
        if (c == QLatin1Char('[')) {
            // Everything up to the next "]" is taken as it stands, spaces included, so a bracketed
            // name cannot itself contain "]".
            const qsizetype end = m_src.indexOf(QLatin1Char(']'), m_pos + 1);
            if (end < 0)
                syntaxError(m_src, QStringLiteral("имя поля не закрыто скобкой"));
            m_tok = {Token::Name, m_src.mid(m_pos + 1, end - m_pos - 1)};
            m_bracketed = true;
            m_pos = end + 1;
            return;
        }
        // A minus or a point starts a number only with a digit right after it, so -5 and .5 are
        // read while "-.5" is a syntax error.
        if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('.')) && m_pos + 1 < m_src.size()
                            && m_src[m_pos + 1].isDigit())) {
            const qsizetype start = m_pos++;
            // Points are collected without counting them. "1.2.3" becomes a single token, which
            // parseOperand then refuses when the conversion fails.
            while (m_pos < m_src.size() && (m_src[m_pos].isDigit() || m_src[m_pos] == QLatin1Char('.')))
                ++m_pos;
            m_tok = {Token::Number, m_src.mid(start, m_pos - start)};
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = m_pos++;
            while (m_pos < m_src.size() && (m_src[m_pos].isLetterOrNumber() || m_src[m_pos] == QLatin1Char('_')))
                ++m_pos;
            m_tok = {Token::Name, m_src.mid(start, m_pos - start)};
            return;
        }
        // The two-character operators must come first: with "<" ahead of "<=", the text "a<=1"
        // would yield "<" and then a stray "=".
        static const char *const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
        for (const char *op : ops) {
            const QLatin1String o(op);
            if (QStringView(m_src).mid(m_pos).startsWith(o)) {
                m_tok = {Token::Op, QString(o)};
                m_pos += o.size();
                return;
            }
        }
        syntaxError(m_src, QStringLiteral("недопустимый символ \"%1\"").arg(c));
    }

    std::unique_ptr<DataSetFilterNode> parseOr()
    {
        auto node = parseAnd();
        // The loop groups to the left: "a=1 or b=2 or c=3" becomes Or(Or(a, b), c). Since both
        // sides come from parseAnd, "and" binds tighter than "or".
        while (isKeyword("or")) {
            advance();
            auto n = std::make_unique<DataSetFilterNode>();
            n->kind = DataSetFilterNode::Or;
            n->left = std::move(node);
            n->right = parseAnd();
            node = std::move(n);
        }
        return node;
    }

    std::unique_ptr<DataSetFilterNode> parseAnd()
    {
        auto node = parseNot();
        while (isKeyword("and")) {
            advance();
            auto n = std::make_unique<DataSetFilterNode>();
            n->kind = DataSetFilterNode::And;
            n->left = std::move(node);
            n->right = parseNot();
            node = std::move(n);
        }
        return node;
    }

    std::unique_ptr<DataSetFilterNode> parseNot()
    {
        if (isKeyword("not")) {
            advance();
            auto n = std::make_unique<DataSetFilterNode>();
            n->kind = DataSetFilterNode::Not;
            // Recursing into parseNot and not parseOr limits "not" to the next condition or group:
            // "not a=1 and b=2" means (not a=1) and b=2. It also permits "not not".
            n->left = parseNot();
            return n;
        }
        // Parentheses group conditions, not operands: in "(a)=1" the parser meets ")" where it
        // needs a comparison and raises an error.
        if (m_tok.kind == Token::LParen) {
            advance();
            auto node = parseOr();
            if (m_tok.kind != Token::RParen)
                syntaxError(m_src, QStringLiteral("ожидается \")\""));
            advance();
            return node;
        }
        return parseCondition();
    }

    DataSetFilterOperand parseOperand()
    {
        DataSetFilterOperand o;
        switch (m_tok.kind) {
        case Token::Text:
            o.literal = m_tok.text;
            break;
        case Token::Number: {
            bool ok = false;
            // The point decides the type: "1" is kept as a 64-bit integer and "1.0" as a double.
            // An integer too large for 64 bits sets ok to false and is reported below.
            if (m_tok.text.contains(QLatin1Char('.')))
                o.literal = m_tok.text.toDouble(&ok);
            else
                o.literal = m_tok.text.toLongLong(&ok);
            if (!ok)
                syntaxError(m_src, QStringLiteral("неверное число \"%1\"").arg(m_tok.text));
            break;
        }
        case Token::Name:
            if (isKeyword("true") || isKeyword("false")) {
                // Must be read while m_tok is still the keyword, as advance() below replaces it.
                // The word "null" is refused as an operand, which leaves "is null" as the way to
                // test for it.
                o.literal = isKeyword("true");
            } else if (isKeyword("null") || isKeyword("and") || isKeyword("or") || isKeyword("not")
                       || isKeyword("like") || isKeyword("is")) {
                syntaxError(m_src, QStringLiteral("неожиданный элемент \"%1\"").arg(m_tok.text));
            } else {
                o.isField = true;
                o.name = m_tok.text;
            }
            break;
        default:
            syntaxError(m_src, m_tok.kind == Token::End ? QStringLiteral("условие оборвано")
                                                         : QStringLiteral("неожиданный элемент \"%1\"").arg(m_tok.text));
        }
        advance();
        return o;
    }

    std::unique_ptr<DataSetFilterNode> parseCondition()
    {
        auto n = std::make_unique<DataSetFilterNode>();
        n->a = parseOperand();
        if (isKeyword("is")) {
            advance();
            n->kind = DataSetFilterNode::IsNull;
            if (isKeyword("not")) {
                n->negated = true;
                advance();
            }
            if (!isKeyword("null"))
                syntaxError(m_src, QStringLiteral("ожидается \"null\""));
            advance();
            if (!n->a.isField)
                syntaxError(m_src, QStringLiteral("перед \"is null\" должно стоять поле"));
            return n;
        }
        if (isKeyword("not")) {
            n->negated = true;
            advance();
            if (!isKeyword("like"))
                syntaxError(m_src, QStringLiteral("ожидается \"like\""));
        }
        if (isKeyword("like")) {
            advance();
            n->kind = DataSetFilterNode::Like;
            // The pattern may be a field too, in which case it is taken from the row under test.
            n->b = parseOperand();
            return n;
        }
        if (m_tok.kind != Token::Op)
            syntaxError(m_src, QStringLiteral("ожидается сравнение"));
        n->kind = DataSetFilterNode::Compare;
        // Folding "!=" into "<>" leaves applyOp six operators to tell apart.
        n->op = m_tok.text == QLatin1String("!=") ? QStringLiteral("<>") : m_tok.text;
        advance();
        n->b = parseOperand();
        return n;
    }

    QString m_src;
    qsizetype m_pos = 0;
    Token m_tok;
    bool m_bracketed = false;
};

// SQL-style pattern: % any run of characters, _ exactly one.
bool likeMatch(QStringView text, QStringView pattern, Qt::CaseSensitivity cs)
{
    auto same = [cs](QChar x, QChar y) {
        return cs == Qt::CaseSensitive ? x == y : x.toLower() == y.toLower();
    };
    // starP is the place of the last "%" and starT the text position where its run currently ends.
    // On a mismatch the run grows by one character and matching resumes after that "%". For "abcb"
    // against "%b", the first "b" matches too early, so the run grows to "abc" and the last "b"
    // completes the match.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        // Tested before a literal match, so "%" in the pattern acts as a wildcard even where the
        // text has a "%" at that place.
        if (p < pattern.size() && pattern[p] == QLatin1Char('%')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('_') || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, and what remains of the pattern may match nothing only if it consists
    // of "%" signs.
    while (p < pattern.size() && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pattern.size();
}

bool applyOp(const QString &op, int c)
{
    if (op == QLatin1String("="))
        return c == 0;
    if (op == QLatin1String("<>"))
        return c != 0;
    if (op == QLatin1String("<"))
        return c < 0;
    if (op == QLatin1String(">"))
        return c > 0;
    if (op == QLatin1String("<="))
        return c <= 0;
    return c >= 0; // ">="
}

QString literalText(const QVariant &v)
{
    // Spelled as toText spells a Boolean field, so a comparison made on texts agrees on both
    // sides.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

} // namespace

// Defined here, where DataSetFilterNode is complete. The header only declares that type, and
// unique_ptr needs the full definition to delete it.
DataSetFilterExpression::~DataSetFilterExpression() = default;

std::shared_ptr<DataSetFilterExpression> DataSetFilterExpression::parse(const QString &text)
{
    if (text.trimmed().isEmpty())
        return nullptr;
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<DataSetFilterExpression> e(new DataSetFilterExpression);
    e->m_root = Parser(text).parseAll();
    return e;
}

namespace {

void bindOperand(DataSetFilterOperand &o, const std::vector<FieldDef> &defs)
{
    if (!o.isField)
        return;
    // Reset first, so that binding again to a list without this field raises the error below
    // instead of keeping the old index.
    o.index = -1;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].name.compare(o.name, Qt::CaseInsensitive) == 0) {
            o.index = int(i);
            break;
        }
    }
    if (o.index < 0)
        throw EDataSetError(QStringLiteral("Поле '%1' не найдено").arg(o.name).toStdString());
}

QVariant convertFor(const FieldDef &def, const QVariant &literal)
{
    try {
        return DataSetValues::coerce(def, literal);
    } catch (const EDataSetError &) {
        // A constant that does not fit the field is not an error for the filter: the invalid
        // result makes compareNode fall back to comparing texts.
        return {};
    }
}

void bindNode(DataSetFilterNode &n, const std::vector<FieldDef> &defs)
{
    if (n.left)
        bindNode(*n.left, defs);
    if (n.right)
        bindNode(*n.right, defs);
    if (n.kind != DataSetFilterNode::Compare && n.kind != DataSetFilterNode::Like
        && n.kind != DataSetFilterNode::IsNull)
        return;
    bindOperand(n.a, defs);
    bindOperand(n.b, defs);
    // A Like pattern stays as written, because coerce could cut it to the field's size. Comparison
    // constants are converted here once, not for each row.
    if (n.kind == DataSetFilterNode::Compare) {
        if (!n.a.isField && n.b.isField)
            n.boundA = convertFor(defs[size_t(n.b.index)], n.a.literal);
        if (n.a.isField && !n.b.isField)
            n.boundB = convertFor(defs[size_t(n.a.index)], n.b.literal);
    }
}

} // namespace

void DataSetFilterExpression::bind(const std::vector<FieldDef> &defs, bool caseInsensitive)
{
    // Keeps the address and not a copy, so the caller's list must outlive the evaluate calls that
    // follow.
    m_defs = &defs;
    m_cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (m_root)
        bindNode(*m_root, defs);
}

namespace {

struct Evaluator
{
    const std::vector<FieldDef> &defs;
    Qt::CaseSensitivity cs;
    const DataSetRow &row;

    QVariant valueOf(const DataSetFilterOperand &o) const
    {
        return o.isField ? row.values[o.index] : o.literal;
    }

    QString textOf(const DataSetFilterOperand &o) const
    {
        return o.isField ? DataSetValues::toText(defs[size_t(o.index)], row.values[o.index]) : literalText(o.literal);
    }

    int compareTexts(const DataSetFilterNode &n) const
    {
        const int c = QString::compare(textOf(n.a), textOf(n.b), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }

    bool compareNode(const DataSetFilterNode &n) const
    {
        const QVariant va = valueOf(n.a);
        const QVariant vb = valueOf(n.b);
        // A null on either side makes the comparison false for every operator, "<>" included. An
        // outer "not" still inverts that, so "not a=1" holds for a row where a is null.
        if (!va.isValid() || !vb.isValid())
            return false;
        int c = 0;
        if (n.a.isField && n.b.isField) {
            const FieldDef &da = defs[size_t(n.a.index)];
            const FieldDef &db = defs[size_t(n.b.index)];
            // Fields of different types have no common typed comparison and meet as texts: an
            // Integer 5 equals a String '5'.
            c = da.type == db.type ? DataSetValues::compare(da, va, vb, cs) : compareTexts(n);
        } else if (n.a.isField) {
            c = n.boundB.isValid() ? DataSetValues::compare(defs[size_t(n.a.index)], va, n.boundB, cs) : compareTexts(n);
        } else if (n.b.isField) {
            c = n.boundA.isValid() ? DataSetValues::compare(defs[size_t(n.b.index)], n.boundA, vb, cs) : compareTexts(n);
        } else {
            // With a constant on both sides, two non-texts are compared as doubles, so 1=1.0 holds
            // and true counts as 1. A text on either side makes it a text comparison.
            const bool numbers = va.typeId() != QMetaType::QString && vb.typeId() != QMetaType::QString;
            if (numbers) {
                const double x = va.toDouble(), y = vb.toDouble();
                c = x < y ? -1 : (x > y ? 1 : 0);
            } else {
                c = compareTexts(n);
            }
        }
        return applyOp(n.op, c);
    }

    bool eval(const DataSetFilterNode &n) const
    {
        switch (n.kind) {
        case DataSetFilterNode::And:
            return eval(*n.left) && eval(*n.right);
        case DataSetFilterNode::Or:
            return eval(*n.left) || eval(*n.right);
        case DataSetFilterNode::Not:
            return !eval(*n.left);
        case DataSetFilterNode::IsNull:
            // For a null value isValid() is false, which equals negated for "is null" and differs
            // from it for "is not null".
            return row.values[n.a.index].isValid() == n.negated;
        case DataSetFilterNode::Like: {
            // Decided before negated is applied, so a null satisfies neither "like" nor "not
            // like".
            if (!valueOf(n.a).isValid() || !valueOf(n.b).isValid())
                return false;
            const QString text = textOf(n.a);
            const QString pattern = textOf(n.b);
            return likeMatch(text, pattern, cs) != n.negated;
        }
        case DataSetFilterNode::Compare:
            return compareNode(n);
        }
        return false;
    }
};

} // namespace

bool DataSetFilterExpression::evaluate(const DataSetRow &row) const
{
    if (!m_root || !m_defs)
        return true;
    return Evaluator{*m_defs, m_cs, row}.eval(*m_root);
}
