// Realistic registers: the dictionaries' texts, the plan of a register's numbers and the bulk fill.
#include "RegisterGenerator.h"

#include "store/LocalStore.h"
#include "store/StoreSchema.h"

#include "Platform/BlobText.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Platform::Sql;

namespace BenchGen {

namespace {

// splitmix64: small, fast and the same on every platform, so registers are reproducible.
struct Rng
{
    // The whole generator is this one 64-bit value, so a caller can save `state` and later
    // continue the same sequence from it, as RegisterPlan does with m_rng.
    explicit Rng(quint64 seed) : state(seed) {}
    quint64 next()
    {
        // The state only steps by a constant and the mixing below works on the copy z, so a seed
        // of zero is as good as another. Changing a constant or a shift changes the registers made
        // from existing seeds.
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive: zero would divide by zero. The modulo favours low values slightly, which
    // does not matter for the small ranges used here.
    int below(int n) { return int(next() % quint64(n)); }
    // Takes one draw whatever the answer, so the later sequence does not depend on p. For example
    // perMille(300) is true for the values 0 to 299 out of 1000.
    bool perMille(int p) { return below(1000) < p; }
    // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // is at least 0 and below 1, never 1 itself.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Low indexes far more often: a chamber serves a few big exporters and many small ones.
    int skewed(int n) { return qMin(n - 1, int(double(n) * std::pow(unit(), 3.0))); }
    // The vector must not be empty, because below(0) divides by zero. A value listed twice is
    // picked twice as often, and several tables below use that as their weighting.
    template<typename T>
    const T &pick(const std::vector<T> &v) { return v[size_t(below(int(v.size())))]; }
    quint64 state;
};

// Day 0 of the day numbers, the same as in OLE and Delphi dates: 31 December 1899 is day 1 and 1
// January 1900 is day 2.
const QDate kDayZero(1899, 12, 30);

// Dates before day zero give negative numbers. QDate::daysTo returns 0 for an invalid date, and
// fillRegister reads a badDay of 0 as "none", so dates are to be checked before they come here.
qint64 dayNumber(const QDate &d)
{
    return kDayZero.daysTo(d);
}

// One row of the country table. The row's position is the country number that counterparties and
// registration numbers carry, and Counterparty::city is a position in the row's city list.
struct CountryData
{
    Country country;
    QString idLabel;     // the tax number's name
    int idDigits;
    // The weights of the foreign countries add up to 100, to match the draw of 0 to 99 in
    // makeCounterparties. The home country has 0 because recipients are chosen from the second row
    // on.
    int weight;          // share of the recipients, per cent
    std::vector<std::pair<QString, QString>> cities;   // name, postal code
};

// Russia must stay the first row: exporters use index 0, recipients start at index 1, makeFixed
// takes the home name and cities from the front, and writeNumber starts its numbers with RU. Each
// row needs at least one city, since the city is drawn with below(size).
const std::vector<CountryData> &countryData()
{
    static const std::vector<CountryData> data = {
        {{QStringLiteral("RU"), QStringLiteral("РОССИЯ"), QStringLiteral("Российская Федерация"), QStringLiteral("RUSSIA")},
         QStringLiteral("ИНН"), 10, 0,
         {{QStringLiteral("Тверь"), QStringLiteral("170100")}, {QStringLiteral("Ржев"), QStringLiteral("172390")},
          {QStringLiteral("Торжок"), QStringLiteral("172002")}, {QStringLiteral("Кимры"), QStringLiteral("171506")},
          {QStringLiteral("Конаково"), QStringLiteral("171252")}, {QStringLiteral("Вышний Волочёк"), QStringLiteral("171163")},
          {QStringLiteral("Бежецк"), QStringLiteral("171980")}, {QStringLiteral("Кашин"), QStringLiteral("171640")},
          {QStringLiteral("Осташков"), QStringLiteral("172735")}, {QStringLiteral("Удомля"), QStringLiteral("171841")}}},
        {{QStringLiteral("BY"), QStringLiteral("БЕЛАРУСЬ"), QStringLiteral("Республика Беларусь"), QStringLiteral("BELARUS")},
         QStringLiteral("УНП"), 9, 38,
         {{QStringLiteral("Минск"), QStringLiteral("220030")}, {QStringLiteral("Брест"), QStringLiteral("224005")},
          {QStringLiteral("Гродно"), QStringLiteral("230023")}, {QStringLiteral("Гомель"), QStringLiteral("246050")},
          {QStringLiteral("Витебск"), QStringLiteral("210015")}, {QStringLiteral("Могилёв"), QStringLiteral("212030")}}},
        {{QStringLiteral("KZ"), QStringLiteral("КАЗАХСТАН"), QStringLiteral("Республика Казахстан"), QStringLiteral("KAZAKHSTAN")},
         QStringLiteral("БИН"), 12, 30,
         {{QStringLiteral("Астана"), QStringLiteral("010000")}, {QStringLiteral("Алматы"), QStringLiteral("050000")},
          {QStringLiteral("Караганда"), QStringLiteral("100000")}, {QStringLiteral("Шымкент"), QStringLiteral("160000")},
          {QStringLiteral("Актобе"), QStringLiteral("030000")}}},
        {{QStringLiteral("AM"), QStringLiteral("АРМЕНИЯ"), QStringLiteral("Республика Армения"), QStringLiteral("ARMENIA")},
         QStringLiteral("ИНН"), 8, 7,
         {{QStringLiteral("Ереван"), QStringLiteral("0010")}, {QStringLiteral("Гюмри"), QStringLiteral("3101")}}},
        {{QStringLiteral("KG"), QStringLiteral("КИРГИЗИЯ"), QStringLiteral("Кыргызская Республика"), QStringLiteral("KYRGYZSTAN")},
         QStringLiteral("ИНН"), 14, 7,
         {{QStringLiteral("Бишкек"), QStringLiteral("720040")}, {QStringLiteral("Ош"), QStringLiteral("723500")}}},
        {{QStringLiteral("UZ"), QStringLiteral("УЗБЕКИСТАН"), QStringLiteral("Республика Узбекистан"), QStringLiteral("UZBEKISTAN")},
         QStringLiteral("ИНН"), 9, 6,
         {{QStringLiteral("Ташкент"), QStringLiteral("100000")}, {QStringLiteral("Самарканд"), QStringLiteral("140100")}}},
        {{QStringLiteral("TJ"), QStringLiteral("ТАДЖИКИСТАН"), QStringLiteral("Республика Таджикистан"), QStringLiteral("TAJIKISTAN")},
         QStringLiteral("ИНН"), 9, 4,
         {{QStringLiteral("Душанбе"), QStringLiteral("734025")}, {QStringLiteral("Худжанд"), QStringLiteral("735700")}}},
        {{QStringLiteral("AZ"), QStringLiteral("АЗЕРБАЙДЖАН"), QStringLiteral("Азербайджанская Республика"), QStringLiteral("AZERBAIJAN")},
         QStringLiteral("ИНН"), 10, 4,
         {{QStringLiteral("Баку"), QStringLiteral("AZ1000")}, {QStringLiteral("Гянджа"), QStringLiteral("AZ2000")}}},
        {{QStringLiteral("MD"), QStringLiteral("МОЛДОВА"), QStringLiteral("Республика Молдова"), QStringLiteral("MOLDOVA")},
         QStringLiteral("фиск. код"), 13, 4,
         {{QStringLiteral("Кишинёв"), QStringLiteral("MD-2001")}, {QStringLiteral("Бельцы"), QStringLiteral("MD-3100")}}},
    };
    return data;
}

// A country missing from the table silently gets code 7, so a new row in countryData needs its
// entry here too.
QString phoneCode(const QString &alpha2)
{
    static const QHash<QString, QString> codes = {
        {QStringLiteral("RU"), QStringLiteral("7")},   {QStringLiteral("BY"), QStringLiteral("375")},
        {QStringLiteral("KZ"), QStringLiteral("7")},   {QStringLiteral("AM"), QStringLiteral("374")},
        {QStringLiteral("KG"), QStringLiteral("996")}, {QStringLiteral("UZ"), QStringLiteral("998")},
        {QStringLiteral("TJ"), QStringLiteral("992")}, {QStringLiteral("AZ"), QStringLiteral("994")},
        {QStringLiteral("MD"), QStringLiteral("373")}};
    return codes.value(alpha2, QStringLiteral("7"));
}

// The first digit is 1 to 9, so the text keeps its full length when read as a number. A count
// below 1 still yields one digit.
QString digits(Rng &rng, int count)
{
    QString s;
    s.reserve(count);
    s.append(QChar(u'1' + rng.below(9)));
    for (int i = 1; i < count; ++i)
        s.append(QChar(u'0' + rng.below(10)));
    return s;
}

// Joins a base name, a qualifier, a running article number and sometimes an extra and a goods
// code. A count of zero gives an empty list, which the TextPools constructor refuses.
QStringList makeGoods(int count, Rng &rng)
{
    static const std::vector<QString> bases = {
        QStringLiteral("Пиломатериалы хвойных пород (сосна, ель) обрезные"),
        QStringLiteral("Масло подсолнечное рафинированное дезодорированное"),
        QStringLiteral("Трубы стальные бесшовные горячедеформированные"),
        QStringLiteral("Конфеты шоколадные с начинкой в подарочных коробках"),
        QStringLiteral("Удобрения минеральные азотные (карбамид)"),
        QStringLiteral("Шины пневматические резиновые для легковых автомобилей"),
        QStringLiteral("Плиты древесно-стружечные ламинированные"),
        QStringLiteral("Фанера клеёная берёзовая ФК"),
        QStringLiteral("Ткань хлопчатобумажная суровая"),
        QStringLiteral("Стекло листовое флоат бесцветное"),
        QStringLiteral("Изделия хлебобулочные длительного хранения"),
        QStringLiteral("Молоко сухое обезжиренное"),
        QStringLiteral("Вагоны пассажирские некупейные"),
        QStringLiteral("Кабель силовой с медными жилами в ПВХ изоляции"),
        QStringLiteral("Полиэтилен низкого давления гранулированный"),
        QStringLiteral("Экскаваторы одноковшовые гусеничные"),
        QStringLiteral("Обувь мужская с верхом из натуральной кожи"),
        QStringLiteral("Мебель корпусная для кухни в разобранном виде"),
        QStringLiteral("Запасные части к сельскохозяйственным машинам"),
        QStringLiteral("Краски и лаки на основе полиэфиров"),
        QStringLiteral("Кирпич керамический лицевой пустотелый"),
        QStringLiteral("Насосы центробежные для жидкостей"),
        QStringLiteral("Изделия кондитерские мучные (печенье сахарное)"),
        QStringLiteral("Бумага газетная в рулонах"),
        QStringLiteral("Арматура стальная для железобетонных конструкций"),
        QStringLiteral("Лён трёпаный длинный"),
        QStringLiteral("Оборудование холодильное торговое"),
        QStringLiteral("Посуда столовая из фарфора"),
        QStringLiteral("Водка особая крепостью 40 %"),
        QStringLiteral("Минеральная вода питьевая лечебно-столовая газированная"),
        QStringLiteral("Трикотажные изделия для детей"),
        QStringLiteral("Электродвигатели асинхронные трёхфазные"),
        QStringLiteral("Комбикорм полнорационный для сельскохозяйственной птицы"),
        QStringLiteral("Профиль стальной гнутый замкнутый сварной"),
        QStringLiteral("Геотекстиль нетканый иглопробивной"),
        QStringLiteral("Гвозди строительные с плоской головкой"),
    };
    static const std::vector<QString> qualifiers = {
        QStringLiteral("сорт высший"), QStringLiteral("1-й сорт"), QStringLiteral("марка А"),
        QStringLiteral("ГОСТ 8486-86"), QStringLiteral("ГОСТ 31483-2012"), QStringLiteral("ТУ 2181-001-00203766-2016"),
        QStringLiteral("в заводской упаковке"), QStringLiteral("в полимерной таре"), QStringLiteral("фасованные"),
        QStringLiteral("не бывшие в употреблении"), QStringLiteral("в ассортименте"), QStringLiteral("на поддонах"),
        QStringLiteral("влажность не более 22 %"), QStringLiteral("торговая марка «Верхневолжье»"),
        QStringLiteral("торговая марка «Тверской край»"), QStringLiteral("класс прочности Б"),
        QStringLiteral("исполнение У1"), QStringLiteral("цвет белый"), QStringLiteral("без содержания ГМО"),
    };
    // Three of the eleven entries add nothing, so about a quarter of the goods end right after the
    // article number.
    static const std::vector<QString> extras = {
        QString(), QString(), QString(),
        QStringLiteral(", размер 50×150×6000 мм"), QStringLiteral(", в коробках по 12 шт."),
        QStringLiteral(", масса нетто одной единицы 0,5 кг"), QStringLiteral(", в мешках по 50 кг"),
        QStringLiteral(", диаметр 159 мм, толщина стенки 6 мм"), QStringLiteral(", в рулонах шириной 1,5 м"),
        QStringLiteral(", производитель: ООО «Тверьпром», Россия"), QStringLiteral(", дата выработки: 2023 г."),
    };
    QStringList goods;
    goods.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The article number keeps the names apart: the random parts repeat often, but i = 0 gives
        // 100000, i = 1 gives 100001 and so on.
        QString name = rng.pick(bases) + QStringLiteral(", ") + rng.pick(qualifiers) + QStringLiteral(", арт. ")
                       + QString::number(100000 + i) + rng.pick(extras);
        // Three goods in ten also carry a ten-digit code. Its digits are random and have no
        // relation to the kind of goods.
        if (rng.perMille(300))
            name += QStringLiteral(", код ТН ВЭД ЕАЭС ") + digits(rng, 10);
        goods.append(name);
    }
    return goods;
}

// Fills the list with the exporters first (part 1) and the recipients after them (part 2). Names
// are built from the index within the group rather than drawn, so that they do not collide; only
// the legal form, the place and the address details are random.
std::vector<Counterparty> makeCounterparties(int count, Rng &rng)
{
    // ООО is listed twice and so comes up for one exporter in three. ИП is only in this table, so
    // the branch for personal names below is reached by exporters alone.
    static const std::vector<QString> homeForms = {QStringLiteral("ООО"), QStringLiteral("ООО"), QStringLiteral("АО"),
                                                   QStringLiteral("ПАО"), QStringLiteral("ЗАО"), QStringLiteral("ИП")};
    static const std::vector<QString> foreignForms = {QStringLiteral("ООО"), QStringLiteral("ОАО"), QStringLiteral("ТОО"),
                                                      QStringLiteral("ЧУП"), QStringLiteral("СООО"), QStringLiteral("АО"),
                                                      QStringLiteral("ОсОО")};
    static const std::vector<QString> homeStems = {
        QStringLiteral("Север"), QStringLiteral("Волга"), QStringLiteral("Урал"), QStringLiteral("Тверь"),
        QStringLiteral("Ока"), QStringLiteral("Селигер"), QStringLiteral("Верхневолж"), QStringLiteral("Мста"),
        QStringLiteral("Бежецк"), QStringLiteral("Ржев"), QStringLiteral("Торжок"), QStringLiteral("Кимры"),
        QStringLiteral("Конаково"), QStringLiteral("Кашин"), QStringLiteral("Осташков"), QStringLiteral("Удомля"),
        QStringLiteral("Тьмака"), QStringLiteral("Вазуза"), QStringLiteral("Лама"), QStringLiteral("Медведица")};
    static const std::vector<QString> foreignStems = {
        QStringLiteral("Неман"), QStringLiteral("Березина"), QStringLiteral("Полесье"), QStringLiteral("Алатау"),
        QStringLiteral("Есиль"), QStringLiteral("Арарат"), QStringLiteral("Севан"), QStringLiteral("Иссык"),
        QStringLiteral("Навруз"), QStringLiteral("Памир"), QStringLiteral("Каспий"), QStringLiteral("Днестр"),
        QStringLiteral("Кодры"), QStringLiteral("Сугд"), QStringLiteral("Свислочь"), QStringLiteral("Припять")};
    static const std::vector<QString> endings = {
        QStringLiteral("лес"), QStringLiteral("торг"), QStringLiteral("агро"), QStringLiteral("пром"),
        QStringLiteral("снаб"), QStringLiteral("экспорт"), QStringLiteral("металл"), QStringLiteral("хим"),
        QStringLiteral("строй"), QStringLiteral("текстиль"), QStringLiteral("продукт"), QStringLiteral("маш"),
        QStringLiteral("трейд"), QStringLiteral("инвест"), QStringLiteral("молоко"), QStringLiteral("стекло")};
    static const std::vector<QString> surnames = {
        QStringLiteral("Смирнов"), QStringLiteral("Кузнецов"), QStringLiteral("Попов"), QStringLiteral("Лебедев"),
        QStringLiteral("Козлов"), QStringLiteral("Новиков"), QStringLiteral("Морозов"), QStringLiteral("Соловьёв")};
    static const std::vector<QString> streets = {
        QStringLiteral("Советская"), QStringLiteral("Ленина"), QStringLiteral("Мира"), QStringLiteral("Заводская"),
        QStringLiteral("Промышленная"), QStringLiteral("Вокзальная"), QStringLiteral("Садовая"), QStringLiteral("Октябрьская"),
        QStringLiteral("Комсомольская"), QStringLiteral("Лесная"), QStringLiteral("Набережная"), QStringLiteral("Московская")};

    const auto &countries = countryData();
    // Integer division rounds down: 10 parties give 6 exporters and 4 recipients, 2 give one of
    // each, and 1 gives no exporter at all, which the TextPools constructor refuses.
    const int exporters = count * 6 / 10;
    std::vector<Counterparty> parties;
    parties.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Counterparty p;
        p.part = i < exporters ? 1 : 2;
        int countryIndex = 0;
        if (p.part == 2) {
            // Walks the weights to turn one draw into a country. With r = 50 the first foreign
            // weight, 38, is taken off and leaves 12, which is below the next weight of 30, so
            // index 2 is chosen. The bound on the index makes the last country take whatever is
            // left over.
            int r = rng.below(100);
            countryIndex = 1;
            while (countryIndex + 1 < int(countries.size()) && r >= countries[size_t(countryIndex)].weight) {
                r -= countries[size_t(countryIndex)].weight;
                ++countryIndex;
            }
            p.country = countryIndex;
        }
        const CountryData &c = countries[size_t(countryIndex)];
        p.city = rng.below(int(c.cities.size()));

        const auto &stems = p.part == 1 ? homeStems : foreignStems;
        // The number of different stem and ending pairs: 20 × 16 = 320 for exporters and 16 × 16 =
        // 256 for recipients. Beyond it the names need a numeric suffix.
        const int combos = int(stems.size() * endings.size());
        // Counts within the group, so the recipients start again at 0 and use their own table from
        // its first stem.
        const int local = p.part == 1 ? i : i - exporters;
        const QString form = p.part == 1 ? rng.pick(homeForms) : rng.pick(foreignForms);
        if (form == QStringLiteral("ИП")) {
            // Surname and initials taken from the index: no two alike.
            static const QString initials = QStringLiteral("АБВГДЕЖЗИКЛМНОПРСТ");
            // The surname changes fastest, then the first initial, then the second. With 8
            // surnames, local = 19 gives surname 3 and k = 2, hence the initials "В. А.".
            const int k = local / int(surnames.size());
            p.name = form + u' ' + surnames[size_t(local % int(surnames.size()))] + u' '
                     + initials.at(k % initials.size()) + QStringLiteral(". ")
                     + initials.at((k / initials.size()) % initials.size()) + u'.';
            // 18 letters give 324 pairs of initials. From k = 324 on (local = 2592) the pairs
            // repeat, and the number in brackets keeps the names distinct.
            if (k >= initials.size() * initials.size())
                p.name += QStringLiteral(" (") + QString::number(k) + u')';
        } else {
            // The stem changes fastest and the ending moves on after a full round of stems. For an
            // exporter with local = 25 the stem is number 5 and the ending 25 / 20 = 1, which
            // gives "Селигерторг".
            QString body = stems[size_t(local % int(stems.size()))] + endings[size_t((local / int(stems.size())) % int(endings.size()))];
            // After all pairs are used the same names return with a suffix that starts at 2:
            // exporter 345 has the pair of exporter 25 and becomes "Селигерторг-2".
            if (local >= combos)
                body += u'-' + QString::number(local / combos + 1);
            p.name = form + QStringLiteral(" «") + body + u'»';
        }
        p.address = c.country.fullName + QStringLiteral(", ")
                    + c.cities[size_t(p.city)].second + QStringLiteral(", г. ") + c.cities[size_t(p.city)].first
                    + QStringLiteral(", ул. ") + rng.pick(streets) + QStringLiteral(", д. ") + QString::number(1 + rng.below(120));
        if (rng.perMille(300))
            p.address += QStringLiteral(", оф. ") + QString::number(1 + rng.below(400));
        // The name of the tax number and its length both come from the country row, so the address
        // suits the party's country. The digits are random and carry no valid check digit by
        // design of digits().
        p.address += QStringLiteral(", ") + c.idLabel + u' ' + digits(rng, c.idDigits);
        if (rng.perMille(400))
            p.address += QStringLiteral(", тел. +") + phoneCode(c.country.alpha2) + u' ' + digits(rng, 9);
        parties.push_back(std::move(p));
    }
    return parties;
}

// --- texts of one certificate ----------------------------------------------------------------

// A short wide text built in place, kept as UTF-16LE bytes ready to bind.
class WideBuf
{
public:
    // Only the count is reset; the old units stay in the array and are overwritten. The same
    // buffers serve row after row, so a text must start with clear() or it continues the previous
    // one.
    WideBuf &clear()
    {
        m_n = 0;
        return *this;
    }
    WideBuf &add(QStringView s)
    {
        for (QChar c : s)
            put(c.unicode());
        return *this;
    }
    // Widens byte by byte and does not decode UTF-8, so it suits ASCII such as dates and
    // registration numbers. The cast through uchar keeps a byte above 127 from being
    // sign-extended.
    WideBuf &add(const QByteArray &ascii)
    {
        for (char c : ascii)
            put(quint16(uchar(c)));
        return *this;
    }
    // Text already in blob form (UTF-16LE bytes).
    WideBuf &addBlob(const QByteArray &blob)
    {
        // Reads two bytes at a time; an odd last byte is dropped rather than read past the end.
        for (qsizetype i = 0; i + 1 < blob.size(); i += 2)
            put(qFromLittleEndian<quint16>(blob.constData() + i));
        return *this;
    }
    // Writes v in decimal, padded on the left with zeros to `width`: num(7, 3) gives "007", and a
    // longer number is not cut. The width must not exceed the 24 characters of tmp; the largest
    // quint64 needs 20.
    WideBuf &num(quint64 v, int width = 1)
    {
        char tmp[24];
        int n = 0;
        // A do loop, so that zero still produces one digit. The digits come out lowest first,
        // which is why the last loop empties tmp from its end.
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < width)
            tmp[n++] = '0';
        while (n)
            put(quint16(tmp[--n]));
        return *this;
    }
    // Points into this object, with no terminator. A statement bound to it reads the memory at
    // step time, so the buffer must not be changed or destroyed between bind and step.
    const char *data() const { return reinterpret_cast<const char *>(m_units); }
    int bytes() const { return m_n * 2; }

private:
    void put(quint16 u)
    {
        // Text beyond the capacity of 1024 units is dropped silently. Units are stored low byte
        // first whatever the machine, so data() can be bound as it is.
        if (m_n < Capacity)
            qToLittleEndian<quint16>(u, m_units + m_n++);
    }
    static constexpr int Capacity = 1024;
    quint16 m_units[Capacity];
    int m_n = 0;
};

// Fills exactly 14 characters and adds no terminator, so callers pass the length. Country index 1,
// year digit 4, chamber 5 and sequence 123 give "RUBY4005000123". number.country must already be a
// valid index.
void writeNumber(char *out, const RegistrationNumber &number, int chamber)
{
    const QString &code = TextPools::countries()[size_t(number.country)].alpha2;
    out[0] = 'R';
    out[1] = 'U';
    out[2] = char(code.at(0).unicode());
    out[3] = char(code.at(1).unicode());
    out[4] = char('0' + number.yearDigit % 10);
    // Three digits are all the chamber has room for, so only its last three are used, and they are
    // written from the right: 5 becomes "005". The sequence below is cut to six digits in the same
    // way.
    int chamberDigits = qAbs(chamber) % 1000;
    for (int i = 7; i >= 5; --i, chamberDigits /= 10)
        out[i] = char('0' + chamberDigits % 10);
    int sequence = qAbs(number.sequence) % 1000000;
    for (int i = 13; i >= 8; --i, sequence /= 10)
        out[i] = char('0' + sequence % 10);
}

// The texts and values one insert binds, prepared once per register.
struct Fixed
{
    std::vector<QByteArray> dayTexts;   // "dd.MM.yyyy" per day from the first day on
    // The day number of dayTexts[0], which dayText() subtracts to find its entry.
    qint64 firstDay = 0;
    std::vector<QByteArray> expertsUtf8;
    std::vector<QByteArray> applicantsUtf8;
    std::vector<QByteArray> countryNamesUtf8;
    std::vector<QByteArray> countryCodes;
    QByteArray homeCountryUtf8;
    QByteArray chamberNameBlob;
    std::vector<QByteArray> itemNumbers;   // "1" .. "10"
    std::vector<QByteArray> packages;
    std::vector<QByteArray> criteria;
    std::vector<QByteArray> transports;
    std::vector<QByteArray> reasons;       // TextBad
    std::vector<QByteArray> homeCities;
    // Indexed by country and then by city, in the order of countryData, so a Counterparty's two
    // indexes can be used directly. The home country has its entry as well, to keep the positions
    // aligned.
    std::vector<std::vector<QByteArray>> destinationCities;

    // There is no range check: the day must lie between the register's first day and 62 days after
    // its last. Callers that go back in time clamp to firstDay first.
    const QByteArray &dayText(qint64 day) const { return dayTexts[size_t(day - firstDay)]; }
};

std::vector<QByteArray> blobs(std::initializer_list<const char16_t *> texts)
{
    std::vector<QByteArray> out;
    for (const char16_t *t : texts)
        out.push_back(Platform::wideToBlob(QString::fromUtf16(t)));
    return out;
}

// Converts the repeated texts once, so the fill loop can bind the stored bytes without converting
// them for every row. The result must outlive the steps, because the statements are given pointers
// into it.
Fixed makeFixed(const RegisterSpec &spec)
{
    Fixed f;
    f.firstDay = dayNumber(spec.firstDay);
    // Status changes may come a little after the last creation day.
    for (QDate d = spec.firstDay; d <= spec.lastDay.addDays(62); d = d.addDays(1))
        f.dayTexts.push_back(d.toString(QStringLiteral("dd.MM.yyyy")).toLatin1());
    for (const QString &e : TextPools::experts())
        f.expertsUtf8.push_back(e.toUtf8());
    static const char16_t *applicants[] = {u"Петров С. В.", u"Орлова Н. А.", u"Захаров И. Д.", u"Белова Г. М.",
                                           u"Тихонов П. Р.", u"Гусева В. О.", u"Крылов А. Н.", u"Фомина Е. С."};
    static const char16_t *roles[] = {u", директор", u", менеджер по ВЭД", u", представитель по доверенности", u""};
    // Combines 8 names with 4 roles into 32 texts. The last role adds nothing, so one applicant in
    // four appears by name alone.
    for (const char16_t *a : applicants)
        for (const char16_t *r : roles)
            f.applicantsUtf8.push_back((QString::fromUtf16(a) + QString::fromUtf16(r)).toUtf8());
    for (const Country &c : TextPools::countries()) {
        f.countryNamesUtf8.push_back(c.name.toUtf8());
        f.countryCodes.push_back(c.alpha2.toLatin1());
    }
    f.homeCountryUtf8 = TextPools::countries().front().name.toUtf8();
    f.chamberNameBlob = Platform::wideToBlob(spec.chamberName);
    // Ten item numbers are enough because RegisterPlan::fresh stops at 10 goods rows. Raising that
    // limit needs more entries here.
    for (int i = 1; i <= 10; ++i)
        f.itemNumbers.push_back(Platform::wideToBlob(QString::number(i)));
    f.packages = blobs({u"паллеты", u"коробки", u"мешки", u"навалом", u"ящики", u"бочки", u"рулоны", u"пачки",
                        u"контейнер", u"связки", u"поддоны, обтянутые плёнкой"});
    // Repetition sets the shares: four in seven, two in seven and one in seven.
    f.criteria = blobs({u"П", u"П", u"П", u"П", u"Д", u"Д", u"Т"});
    f.transports = blobs({u"Автомобильным транспортом: ", u"Автомобильным транспортом (автопоезд с полуприцепом): ",
                          u"Железнодорожным транспортом: ", u"Железнодорожным транспортом, вагоны-платформы: ",
                          u"Авиатранспортом: "});
    f.reasons = blobs({u"Испорчен при печати", u"Ошибка в графе 8", u"Неверно указан получатель",
                       u"По заявлению экспортёра", u"Неверно указана страна назначения",
                       u"Расхождение веса с товаросопроводительными документами"});
    const auto &cd = countryData();
    for (const auto &city : cd.front().cities)
        f.homeCities.push_back(Platform::wideToBlob(city.first));
    for (const CountryData &c : cd) {
        std::vector<QByteArray> names;
        for (const auto &city : c.cities)
            names.push_back(Platform::wideToBlob(city.first));
        f.destinationCities.push_back(names);
    }
    return f;
}

// Binds values of one statement by position, with the byte counts kept for the bare inserts.
class Binder
{
public:
    // Positions p are zero-based, as in the enums below, while SQLite counts parameters from 1;
    // hence the p + 1 in the bind calls. `bytes` belongs to the caller, must have room for each
    // position bound as blob or text, and adds up over all rows. Integers and nulls are not
    // counted.
    Binder(sqlite3_stmt *stmt, qint64 *bytes) : m_stmt(stmt), m_bytes(bytes) {}
    void integer(int p, qint64 v) { check(sqlite3_bind_int64(m_stmt, p + 1, v)); }
    void null(int p) { check(sqlite3_bind_null(m_stmt, p + 1)); }
    // The bytes stay alive until the row is stepped: SQLite need not copy them.
    void blob(int p, const char *data, int size)
    {
        // SQLite takes a null pointer for NULL. Pointing at a static byte makes sure an empty
        // value is stored as an empty blob, and it also means that no pointer to the caller's data
        // is kept when the size is 0.
        static const char empty = 0;
        check(sqlite3_bind_blob(m_stmt, p + 1, size ? data : &empty, size, SQLITE_STATIC));
        m_bytes[p] += size;
    }
    void blob(int p, const QByteArray &b) { blob(p, b.constData(), int(b.size())); }
    void blob(int p, const WideBuf &w) { blob(p, w.data(), w.bytes()); }
    // The length is passed explicitly, so the data needs no terminator; the 14 characters from
    // writeNumber rely on that. As with blobs, the memory must stay unchanged until step().
    void text(int p, const char *data, int size)
    {
        static const char empty = 0;
        check(sqlite3_bind_text(m_stmt, p + 1, size ? data : &empty, size, SQLITE_STATIC));
        m_bytes[p] += size;
    }
    void text(int p, const QByteArray &utf8) { text(p, utf8.constData(), int(utf8.size())); }

    // Runs the insert and makes the statement ready for the next row. The reset keeps the old
    // bindings, so each parameter has to be bound again for each row, with null() where there is
    // no value; otherwise the previous row's value or a stale pointer would be written.
    void step()
    {
        const int rc = sqlite3_step(m_stmt);
        // Resets before looking at the result, so the statement is not left in the middle of a run
        // when the exception is thrown.
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            throw ESQLiteError::fromDb(sqlite3_db_handle(m_stmt), rc, QString::fromUtf8(sqlite3_sql(m_stmt)));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw ESQLiteError::fromDb(sqlite3_db_handle(m_stmt), rc);
    }
    sqlite3_stmt *m_stmt;
    qint64 *m_bytes;
};

// Parameter positions of the certificate insert, in statement order (LocalStore::insertMParams).
enum M {
    // The 13 font size parameters share one name: mFSize1 is 36, the sizes take 36 to 48, and
    // mActNumber14 continues at 49. The four mGo entries must stay together and in this order,
    // because fillRegister reaches them as mGoDuplicate + i.
    mId, mComment, mStatus, mD01, mRefereceNo, mD03, mX1, mX2, mX3, mNumLocale, mSender, mExporter, mRecipient,
    mImporter, mD3, mD4, mD111, mD112, mD121, mD122, mD123, mDateBad, mAuthorBad, mTextBad, mPeople, mRefNumCC,
    mRefNumG, mRefNumNum, mPeople13, mLocale13, mD114, mGoDuplicate, mGoInstead, mGoCancel, mGoTrue, mLastDate,
    mFSize1, mActNumber14 = mFSize1 + 13, mActDate14, mActPresent14, mCount
};
// Catches a position added or removed by mistake at compile time; checkParameters then compares
// the names and their order at run time.
static_assert(mCount == 52);
enum D { dIdM, dD6, dD71, dD72, dD8, dD9, dD101, dD102, dD11 };

// The statement's parameters must be the ones this file binds, in this order.
void checkParameters(const Statement &st, const QList<ParamDef> &params)
{
    // The count is compared first, then the position of each name. A mismatch throws before the
    // first row is written, where values would otherwise land in the wrong columns.
    if (st.parameterCount() != params.size())
        throw std::logic_error("the insert statement's parameters changed");
    for (int i = 0; i < params.size(); ++i)
        if (st.parameterIndex(params[i].name) != i)
            throw std::logic_error("the insert statement's parameters changed");
}

} // namespace

// --- TextPools ---------------------------------------------------------------------------------

TextPools::TextPools(const DictionarySpec &spec) : m_spec(spec)
{
    // One generator makes the goods and then the counterparties, so a different number of goods
    // also changes the counterparties drawn from the same seed.
    Rng rng(spec.seed);
    m_goods = makeGoods(spec.goods, rng);
    m_goodsBlobs.reserve(size_t(m_goods.size()));
    for (const QString &g : m_goods)
        m_goodsBlobs.push_back(Platform::wideToBlob(g));
    m_parties = makeCounterparties(spec.counterparties, rng);
    // The blobs keep the order of m_parties, and m_exporters and m_recipients hold indexes into
    // it. One index therefore finds the party, its name and its address.
    for (int i = 0; i < int(m_parties.size()); ++i) {
        // The name blob ends with a space that Counterparty::name does not have; keep that in mind
        // when comparing the two.
        m_partyNameBlobs.push_back(Platform::wideToBlob(m_parties[size_t(i)].name + u' '));
        m_partyAddressBlobs.push_back(Platform::wideToBlob(m_parties[size_t(i)].address));
        (m_parties[size_t(i)].part == 1 ? m_exporters : m_recipients).push_back(i);
    }
    // Later steps draw an index from these lists and take a remainder by the number of goods, and
    // neither works with an empty one.
    if (m_goods.isEmpty() || m_exporters.empty() || m_recipients.empty())
        throw std::invalid_argument("a register needs goods, exporters and recipients");
}

// Copies the country column of countryData once, in the same order, so indexes mean the same in
// both. The returned reference stays valid for the rest of the run.
const std::vector<Country> &TextPools::countries()
{
    static const std::vector<Country> list = [] {
        std::vector<Country> out;
        for (const CountryData &c : countryData())
            out.push_back(c.country);
        return out;
    }();
    return list;
}

// A negative country counts as the home country. The city index is not checked and must belong to
// that country's list.
QString TextPools::cityName(const Counterparty &party)
{
    return countryData()[size_t(qMax(0, party.country))].cities[size_t(party.city)].first;
}

const QStringList &TextPools::units()
{
    static const QStringList list = {QStringLiteral("кг"), QStringLiteral("т"), QStringLiteral("шт"),
                                     QStringLiteral("м3"), QStringLiteral("л"), QStringLiteral("пар"),
                                     QStringLiteral("м2"), QStringLiteral("м"), QStringLiteral("компл"),
                                     QStringLiteral("упак")};
    return list;
}

// PlannedCertificate::expert is an index into this list, and makeFixed converts it in the same
// order.
const QStringList &TextPools::experts()
{
    static const QStringList list = {
        QStringLiteral("Иванова А. П."), QStringLiteral("Смирнов Д. В."), QStringLiteral("Кузнецова Е. Н."),
        QStringLiteral("Попов С. А."), QStringLiteral("Васильева О. Ю."), QStringLiteral("Петрова Н. В."),
        QStringLiteral("Соколов И. М."), QStringLiteral("Михайлова Т. Г."), QStringLiteral("Новикова Л. С."),
        QStringLiteral("Фёдоров А. К."), QStringLiteral("Морозова И. Р."), QStringLiteral("Волкова М. Е.")};
    return list;
}

// --- RegisterPlan ------------------------------------------------------------------------------

RegisterPlan::RegisterPlan(const RegisterSpec &spec, const TextPools &texts)
    : m_spec(spec), m_texts(texts), m_rng(spec.seed * 0x2545F4914F6CDD1Dull + 0x5DEECE66Dull)
{
    // An invalid or reversed range is refused here, because the loop below and the day texts in
    // makeFixed both walk from the first day to the last.
    if (!spec.firstDay.isValid() || !spec.lastDay.isValid() || spec.lastDay < spec.firstDay)
        throw std::invalid_argument("the register's days are not a valid range");
    for (QDate d = spec.firstDay; d <= spec.lastDay; d = d.addDays(1))
        if (d.dayOfWeek() <= 5)
            m_workingDays.push_back(dayNumber(d));
    // A range that holds only a Saturday and a Sunday has no working day. Its first day is then
    // used, so that dayAt always has an entry to return.
    if (m_workingDays.empty())
        m_workingDays.push_back(dayNumber(spec.firstDay));
    // One below the first blank, because fresh() increments before it uses the number.
    m_blank = spec.firstBlank - 1;
}

// Spreads the certificates evenly over the working days, in order. With 1000 certificates and 250
// days, position 4 falls on day index 1 and position 999 on 999 × 250 / 1000 = 249, the last. The
// qMax avoids a division by zero in an empty register.
qint64 RegisterPlan::dayAt(qint64 position) const
{
    const qint64 n = qMax<qint64>(1, m_spec.certificates);
    const qint64 w = qint64(m_workingDays.size());
    return m_workingDays[size_t(qMin(w - 1, position * w / n))];
}

// Hands out the next number and starts again at referMin when the year changes. It must be called
// with days that do not go back, since a return to an earlier year would restart its numbering.
// The country is left for the caller to fill in.
RegistrationNumber RegisterPlan::allocate(qint64 day)
{
    const int year = kDayZero.addDays(day).year();
    if (year != m_year) {
        m_year = year;
        m_sequence = m_spec.referMin - 1;
    }
    RegistrationNumber n;
    n.yearDigit = year % 10;
    n.sequence = ++m_sequence;
    return n;
}

// Plans one certificate and uses up a registration number, a blank number and random draws, so it
// must be called once per position and in rising order. The links and the bad day are left to
// next().
PlannedCertificate RegisterPlan::fresh(qint64 position, int status)
{
    static const int goodsWeights[10] = {30, 18, 12, 9, 7, 6, 5, 5, 4, 4};
    // Works on a copy of the generator and stores it back at the end. A caller with draws of its
    // own must save them to m_rng before calling, or the same values would be drawn again here.
    Rng rng(m_rng);
    PlannedCertificate c;
    c.id = position + 1;
    c.status = status;
    c.day = dayAt(position);
    // skewed() cubes a value between 0 and 1, so half of the draws fall into the first eighth of
    // the list: with 80 exporters, into the first ten.
    c.sender = m_texts.exporters()[size_t(rng.skewed(int(m_texts.exporters().size())))];
    c.recipient = m_texts.recipients()[size_t(rng.skewed(int(m_texts.recipients().size())))];
    c.number = allocate(c.day);
    c.number.country = m_texts.counterparties()[size_t(c.recipient)].country;
    // Blank numbers have at most seven digits: after 9999999 comes 0.
    c.blank = ++m_blank % 10000000;
    int r = rng.below(100);
    c.goodsRows = 1;
    // The weights add up to 100. With r = 50, taking off 30 and then 18 leaves 2, which is below
    // 12, so the certificate gets 3 rows. The limit of 10 protects both the weight table and the
    // item numbers in Fixed.
    while (c.goodsRows < 10 && r >= goodsWeights[c.goodsRows - 1]) {
        r -= goodsWeights[c.goodsRows - 1];
        ++c.goodsRows;
    }
    c.expert = rng.below(int(TextPools::experts().size()));
    // The texts get a seed of their own, so the number of draws fillRegister makes for one
    // certificate does not disturb the plan of the following ones.
    c.textSeed = rng.next();
    m_rng = rng.state;
    return c;
}

// Gives one certificate per call, in the order of their ids, and false when the register is
// complete. Certificates that belong together are planned in one call; the second waits in
// m_pending for the next call.
bool RegisterPlan::next(PlannedCertificate &out)
{
    // The waiting partner goes out before anything new is planned. At most one can wait, since a
    // call adds one only after finding the list empty.
    if (!m_pending.empty()) {
        out = m_pending.back();
        m_pending.pop_back();
        return true;
    }
    const qint64 n = m_spec.certificates;
    if (m_position >= n)
        return false;
    const qint64 p = m_position;
    // The last half per cent, and at least one certificate: with 10000 certificates the last 50
    // are recent.
    const bool recent = p >= n - qMax<qint64>(1, n / 200);   // work still in progress
    // Without this a pair begun at the last position would make one certificate more than the
    // register asks for.
    const bool pairFits = p + 1 < n;
    Rng rng(m_rng);
    // One draw decides the kind of certificate: 15 in a thousand are drafts, 40 a spoiled blank
    // with its successor, 20 annulled and replaced, 20 issued with a duplicate, and the rest
    // simply issued. Among the recent ones a separate draw decides on drafts, and r below 15 then
    // means an ordinary certificate.
    const int r = rng.below(1000);
    const bool draft = recent ? rng.perMille(300) : r < 15;
    const bool plainDraft = rng.perMille(700);
    // Must come before the calls to fresh(), which continue from m_rng.
    m_rng = rng.state;

    // The second of a pair repeats the first's parties and goods: it is the same consignment.
    auto second = [&](const PlannedCertificate &first, int status, bool newNumber) {
        // fresh() supplies the id, the day, the blank and the expert of the second certificate;
        // what it shares with the first is then overwritten.
        PlannedCertificate b = fresh(p + 1, status);
        if (!newNumber) {
            // If the first took 41, fresh() has just taken 42. Stepping back to 41 lets the next
            // certificate have 42, so no gap appears.
            --m_sequence;   // the re-made blank keeps its number: give back the one just taken
            b.number = first.number;
        }
        b.sender = first.sender;
        b.recipient = first.recipient;
        // fresh() set the country from the recipient it drew, which has just been replaced, so the
        // country has to follow the first certificate.
        b.number.country = first.number.country;
        b.goodsRows = first.goodsRows;
        b.textSeed = first.textSeed;
        return b;
    };

    if (draft) {
        out = fresh(p, plainDraft ? 6 : 66);
        m_position += 1;
    } else if (pairFits && r >= 15 && r < 55) {
        // Spoiled blank, then the certificate re-made on a new blank under the same number.
        out = fresh(p, 8);
        // A spoiled blank is marked bad on its own day. A badDay other than 0 is what makes
        // fillRegister write the date, the author and the reason.
        out.badDay = out.day;
        PlannedCertificate b = second(out, recent ? 6 : 7, false);
        m_pending.push_back(b);
        m_position += 2;
    } else if (pairFits && r >= 55 && r < 75) {
        // Annulled, and the certificate issued in its place (still a draft among the newest).
        out = fresh(p, 9);
        PlannedCertificate b = second(out, recent ? 12 : 11, true);
        // The old certificate becomes void on the day the new one is made, so this has to wait
        // until b exists. The two then point at each other by number, and sourceDay gives the date
        // quoted in the new one's remarks.
        out.badDay = b.day;
        out.goInstead = b.number;
        b.goCancel = out.number;
        b.sourceDay = out.day;
        m_pending.push_back(b);
        m_position += 2;
    } else if (pairFits && r >= 75 && r < 95) {
        // Issued, then its duplicate.
        out = fresh(p, 7);
        PlannedCertificate b = second(out, 10, true);
        // Here the duplicate carries the bad day, not the original, which stays at status 7 and
        // only gains the link to the duplicate.
        b.badDay = b.day;
        out.goDuplicate = b.number;
        b.goTrue = out.number;
        b.sourceDay = out.day;
        m_pending.push_back(b);
        m_position += 2;
    } else {
        out = fresh(p, 7);
        m_position += 1;
    }
    return true;
}

// --- fill --------------------------------------------------------------------------------------

RegisterStats fillRegister(Connection &db, const RegisterSpec &spec, const TextPools &texts)
{
    RegisterStats stats;
    // Declared before the statements and alive until the end of the function, because the bound
    // pointers lead into it.
    const Fixed f = makeFixed(spec);
    // One transaction around the whole fill: SQLite would otherwise commit after each insert,
    // which is far slower.
    Transaction tr(db);
    Statement insertM(db, StoreSchema::InsertMcod);
    Statement insertD(db, StoreSchema::InsertDcod);
    checkParameters(insertM, LocalStore::insertMParams());
    checkParameters(insertD, LocalStore::insertDParams());
    Binder m(insertM.handle(), stats.certificateBytes.data());
    Binder d(insertD.handle(), stats.goodsBytes.data());

    const auto &parties = texts.counterparties();
    const int goodsCount = int(texts.goodsBlobs().size());
    char number[16] = {};
    // One buffer per link, since all four may be bound at once and must keep their contents until
    // m.step(). The first also serves for the remarks, which is harmless because WideBuf copies
    // the characters before the links are written.
    char linked[4][16] = {};
    WideBuf comment, route, marks, invoice, act, packages, gross, net;

    RegisterPlan plan(spec, texts);
    PlannedCertificate c;
    while (plan.next(c)) {
        Rng t(c.textSeed);
        const Counterparty &recipient = parties[size_t(c.recipient)];
        const Counterparty &sender = parties[size_t(c.sender)];
        // Drafts never get an expert's act further down.
        const bool draft = c.status == 6 || c.status == 12 || c.status == 66;

        m.integer(mId, c.id);
        comment.clear();
        if (t.perMille(100))
            comment.add(u"Выдан по заявлению № ").num(quint64(1 + t.below(9000)));
        m.blob(mComment, comment);
        m.integer(mStatus, c.status);
        m.integer(mD01, c.blank);
        writeNumber(number, c.number, spec.chamber);
        // The length is 14 because writeNumber adds no terminator. The same number is also stored
        // in parts further down: country code, year digit and sequence.
        m.text(mRefereceNo, number, 14);
        m.text(mD03, f.homeCountryUtf8);
        m.text(mX1, f.dayText(c.day));
        m.text(mX2, f.expertsUtf8[size_t(c.expert)]);
        m.integer(mX3, spec.chamber);
        m.integer(mNumLocale, spec.workstation);
        m.blob(mSender, texts.counterpartyNameBlobs()[size_t(c.sender)]);
        m.blob(mExporter, texts.counterpartyAddressBlobs()[size_t(c.sender)]);
        m.blob(mRecipient, texts.counterpartyNameBlobs()[size_t(c.recipient)]);
        m.blob(mImporter, texts.counterpartyAddressBlobs()[size_t(c.recipient)]);

        route.clear()
            .addBlob(f.transports[size_t(t.below(int(f.transports.size())))])
            .add(u"г. ")
            .addBlob(f.homeCities[size_t(sender.city % int(f.homeCities.size()))])
            .add(u" — г. ")
            .addBlob(f.destinationCities[size_t(recipient.country)][size_t(recipient.city)]);
        m.blob(mD3, route);

        marks.clear();
        const QByteArray &ownDate = f.dayText(c.day);
        // Only the second certificate of a linked pair has goTrue or goCancel, and only there is
        // sourceDay set, which the date in this text needs.
        if (c.goTrue.isSet() || c.goCancel.isSet()) {
            const RegistrationNumber &source = c.goTrue.isSet() ? c.goTrue : c.goCancel;
            writeNumber(linked[0], source, spec.chamber);
            marks.add(c.goTrue.isSet() ? u"Дубликат сертификата № " : u"Выдан взамен сертификата формы QZ-7 № ");
            // Splits the number after the country letters, so "RUBY4005000123" is shown as "RUBY
            // 4005000123".
            marks.add(QByteArray(linked[0], 4)).add(u" ").add(QByteArray(linked[0] + 4, 10));
            marks.add(u" от ").add(f.dayText(c.sourceDay)).add(u"\r\n");
        }
        if (t.perMille(400)) {
            marks.add(u"Контракт № ").num(quint64(1 + t.below(300))).add(u"/").num(quint64(t.below(100)), 2);
            // The contract may be up to 199 days older than the certificate. Near the start of the
            // register that would fall before the first prepared date, hence the clamp.
            marks.add(u" от ").add(f.dayText(qMax(f.firstDay, c.day - t.below(200))));
            if (t.perMille(500))
                marks.add(u", спецификация № ").num(quint64(1 + t.below(40)));
        }
        m.blob(mD4, marks);
        m.blob(mD111, f.chamberNameBlob);
        m.text(mD112, ownDate);
        m.text(mD121, f.homeCountryUtf8);
        m.text(mD122, f.countryNamesUtf8[size_t(c.number.country)]);
        m.text(mD123, ownDate);
        if (c.badDay) {
            m.text(mDateBad, f.dayText(c.badDay));
            m.text(mAuthorBad, f.expertsUtf8[size_t(c.expert)]);
            m.blob(mTextBad, f.reasons[size_t(t.below(int(f.reasons.size())))]);
        } else {
            // The nulls must be bound explicitly: after a reset the values of the previous
            // certificate would otherwise still be in place.
            m.null(mDateBad);
            m.null(mAuthorBad);
            m.null(mTextBad);
        }
        m.text(mPeople, f.expertsUtf8[size_t(c.expert)]);
        m.text(mRefNumCC, f.countryCodes[size_t(c.number.country)]);
        m.integer(mRefNumG, c.number.yearDigit);
        m.integer(mRefNumNum, c.number.sequence);
        m.text(mPeople13, f.applicantsUtf8[size_t(t.below(int(f.applicantsUtf8.size())))]);
        m.text(mLocale13, QByteArray());
        m.text(mD114, QByteArray());
        // In the order of the four mGo positions, so that i serves for the link, its buffer and
        // its parameter alike.
        const RegistrationNumber *links[4] = {&c.goDuplicate, &c.goInstead, &c.goCancel, &c.goTrue};
        for (int i = 0; i < 4; ++i) {
            if (links[i]->isSet()) {
                writeNumber(linked[i], *links[i], spec.chamber);
                m.text(mGoDuplicate + i, linked[i], 14);
            } else {
                m.null(mGoDuplicate + i);
            }
        }
        m.integer(mLastDate, c.lastDate());
        // With more than six goods rows the eighth of the 13 sizes drops from 10 to 8; the others
        // stay at 10.
        const bool longGoods = c.goodsRows > 6;
        for (int i = 0; i < 13; ++i)
            m.integer(mFSize1 + i, longGoods && i == 7 ? 8 : 10);
        if (!draft && t.perMille(150)) {
            // The literal ends in a zero and the chamber is padded to two digits, so chamber 5
            // reads "005", followed by a dash and six digits. The last parameter of this group is
            // 0 when an act is written and 1 when there is none.
            act.clear().add(u"Акт экспертизы № 0").num(quint64(spec.chamber), 2).add(u"-").num(quint64(t.below(1000000)), 6);
            m.blob(mActNumber14, act);
            m.integer(mActDate14, c.day - t.below(5));
            m.integer(mActPresent14, 0);
        } else {
            m.null(mActNumber14);
            m.null(mActDate14);
            m.integer(mActPresent14, 1);
        }
        // The certificate goes in before its goods rows, which refer to it by id. From here on its
        // buffers may be reused.
        m.step();

        // The goods rows: the exporter's own range of products, one invoice for the consignment.
        invoice.clear().add(t.perMille(500) ? u"Счёт-фактура № " : u"Инвойс № ").num(quint64(1 + t.below(99999)));
        // The invoice text is built once and bound to all goods rows of the certificate. Its date
        // lies up to nine days back, again not before the first prepared day.
        invoice.add(u" от ").add(f.dayText(qMax(f.firstDay, c.day - t.below(10))));
        // Turns the sender's index into a fixed starting point in the goods list, so an exporter
        // keeps to the same 40 goods in all its certificates. With 1000 goods, sender 1 starts at
        // 761. The 64-bit product cannot overflow, and the remainder taken below lets a range near
        // the end continue at the start.
        const int range = int((quint64(c.sender) * 2654435761ull) % quint64(goodsCount));
        for (int row = 0; row < c.goodsRows; ++row) {
            d.integer(dIdM, c.id);
            d.blob(dD6, f.itemNumbers[size_t(row)]);
            packages.clear().num(quint64(1 + t.below(40)));
            if (t.perMille(500))
                packages.add(u" мест");
            d.blob(dD71, packages);
            d.blob(dD72, f.packages[size_t(t.below(int(f.packages.size())))]);
            d.blob(dD8, texts.goodsBlobs()[size_t((range + t.below(40)) % goodsCount)]);
            d.blob(dD9, f.criteria[size_t(t.below(int(f.criteria.size())))]);
            // Gross weight runs from 1 kg to about 20 tonnes, counted in whole grams. The net
            // weight is lower by a twentieth to a forty-ninth: 1234567 g with divisor 20 gives
            // 1172839 g, written as "1234,567 кг" and "1172,839 кг".
            const quint64 grams = quint64(1000 + t.below(20000000));
            const quint64 netGrams = grams - grams / quint64(20 + t.below(30));
            gross.clear().num(grams / 1000).add(u",").num(grams % 1000, 3).add(u" кг");
            net.clear().num(netGrams / 1000).add(u",").num(netGrams % 1000, 3).add(u" кг");
            d.blob(dD101, gross);
            d.blob(dD102, net);
            d.blob(dD11, invoice);
            d.step();
            ++stats.goodsRows;
        }
        ++stats.certificates;
        ++stats.byStatus[c.status];
    }
    // Both statements are finished before the commit, and none is left open when fillStore closes
    // the connection.
    insertM.finalize();
    insertD.finalize();
    tr.commit();
    return stats;
}

// Creates the store and saves the chamber's address as a common option. The LocalStore object ends
// with this function, before makeRegister lets fillStore open its own connection to the same file.
void createStore(const QString &storePath, const RegisterSpec &spec, const QString &tppKey)
{
    LocalStore store(storePath);
    store.createDatabase(tppKey);
    store.connect();
    if (!store.SaveOption(LocalStore::CommonUser, QStringLiteral("Address_TPP"), spec.addressTpp))
        throw std::runtime_error("cannot write Address_TPP into " + storePath.toStdString());
}

// Expects the store to exist already with its tables. With synchronous writing off SQLite does not
// wait for the disk, so a power failure can damage the file; use it only for stores that can be
// made again.
RegisterStats fillStore(const QString &storePath, const RegisterSpec &spec, const TextPools &texts)
{
    OpenOptions options;
    options.flags = ReadWrite;
    options.synchronous = Synchronous::Off;
    Connection db(storePath, options);
    // Runs before fillRegister opens its transaction, because SQLite does not apply some settings,
    // the journal mode among them, inside one.
    db.exec(QString::fromLatin1(BulkFillPragmas));
    RegisterStats stats = fillRegister(db, spec, texts);
    db.close();
    return stats;
}

RegisterStats makeRegister(const QString &storePath, const RegisterSpec &spec, const TextPools &texts,
                           const QString &tppKey)
{
    try {
        createStore(storePath, spec, tppKey);
        return fillStore(storePath, spec, texts);
    } catch (...) {
        // By now the connections opened in the try block have been destroyed, so the files can be
        // removed on Windows too. The removal does not ask who made the file, so storePath must
        // not name one that has to be kept. The bare throw passes the original exception on.
        QFile::remove(storePath);
        QFile::remove(storePath + QStringLiteral("-journal"));
        throw;
    }
}

} // namespace BenchGen
