#include "kvrreader.h"

#include "recordfiles.h"

#include <simdjson.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace ondemand = simdjson::ondemand;
using simdjson::SUCCESS;

static_assert(KvrReader::Padding >= int(simdjson::SIMDJSON_PADDING), "padding below what simdjson reads");

namespace
{

// Qt's parser takes containers nested this deep, and no deeper.
constexpr int MaxDepth = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

std::string_view trimmed(std::string_view token)
{
    while (!token.empty() && isSpace(token.back()))
        token.remove_suffix(1);
    return token;
}

// Qt takes a number as far as -?(0|[0-9]*)(.[0-9]*)?([eE][+-]?[0-9]*)? reaches
// and converts that with QByteArray; simdjson refuses the lax forms among them
// ("1.", ".5") and reads an underflow as 0 where Qt refuses it.
bool qtNumber(std::string_view token, double &value)
{
    token = trimmed(token);
    size_t i = 0;
    const size_t n = token.size();
    auto digits = [&] {
        while (i < n && token[i] >= '0' && token[i] <= '9')
            ++i;
    };
    bool integral = true;
    if (i < n && token[i] == '-')
        ++i;
    if (i < n && token[i] == '0')
        ++i;
    else
        digits();
    if (i < n && token[i] == '.') {
        integral = false;
        ++i;
        digits();
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        digits();
    }
    if (i != n)
        return false;
    const QByteArray text = QByteArray::fromRawData(token.data(), int(n));
    bool ok = false;
    if (integral) {
        const qlonglong whole = text.toLongLong(&ok);
        if (ok) {
            value = double(whole);
            return true;
        }
    }
    value = text.toDouble(&ok);
    // QJsonValue holds an integral double as an integer, so a zero has no sign.
    if (ok && value == 0.0)
        value = 0.0;
    return ok;
}

// simdjson 3.0.1 misreads some numbers of more digits than its exact path
// takes (0.100066666666666666625 comes out as 0.0078...); those are left to Qt.
bool fewDigits(std::string_view token)
{
    if (token.size() <= 19)
        return true;
    int digits = 0;
    for (const char c : token) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == 'e' || c == 'E')
            break;
    }
    return digits <= 19;
}

// A number simdjson reads as Qt does: up to 19 digits and not zero.
bool fastNumber(ondemand::value &v, std::string_view token, double &value)
{
    return fewDigits(token) && v.get_double().get(value) == SUCCESS && value != 0.0;
}

bool readNumber(ondemand::value &v, double &value)
{
    const std::string_view token = v.raw_json_token();
    // Zeros go the slow way: only there do the two differ on range (1e-400).
    return fastNumber(v, token, value) || qtNumber(token, value);
}

// Decodes a JSON string as Qt does, from just after its opening quote: an
// unknown escape stands for its character, and each \uXXXX gives one UTF-16
// unit, so an unpaired surrogate gets through (the caller may clean it).
bool decodeString(const char *p, const char *end, QString *out, bool *escaped = nullptr)
{
    auto put = [out](uint unit) {
        if (out)
            out->append(QChar(ushort(unit)));
    };
    while (p < end) {
        const uchar c = uchar(*p++);
        if (c == '"')
            return true;
        if (c == '\\') {
            if (escaped)
                *escaped = true;
            if (p == end)
                return false;
            const uchar e = uchar(*p++);
            switch (e) {
            case 'b':
                put('\b');
                break;
            case 'f':
                put('\f');
                break;
            case 'n':
                put('\n');
                break;
            case 'r':
                put('\r');
                break;
            case 't':
                put('\t');
                break;
            case 'u': {
                if (end - p < 4)
                    return false;
                uint unit = 0;
                for (int k = 0; k < 4; ++k, ++p) {
                    const char h = *p;
                    unit <<= 4;
                    if (h >= '0' && h <= '9')
                        unit |= uint(h - '0');
                    else if (h >= 'a' && h <= 'f')
                        unit |= uint(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F')
                        unit |= uint(h - 'A' + 10);
                    else
                        return false;
                }
                put(unit);
                break;
            }
            default:
                // In UTF-8 text, a lead byte taken as escaped leaves its
                // continuation bytes stranded, which Qt refuses.
                if (e >= 0x80)
                    return false;
                put(e);
            }
        } else if (c < 0x80) {
            put(c);
        } else {
            // simdjson has checked the whole input is UTF-8; decode the sequence.
            const int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
            if (end - p < more)
                return false;
            uint code = c & (0x3f >> more);
            for (int k = 0; k < more; ++k)
                code = (code << 6) | (uchar(*p++) & 0x3f);
            if (code >= 0x10000) {
                put(QChar::highSurrogate(code));
                put(QChar::lowSurrogate(code));
            } else {
                put(code);
            }
        }
    }
    return false;
}

// Strings are taken raw and decoded above. Every value is consumed through a
// getter like this: one left unread is skipped without its commas and colons
// being checked.
bool readString(ondemand::value &v, const char *end, QString *out)
{
    ondemand::raw_json_string raw;
    bool escaped = false;
    if (v.get_raw_json_string().get(raw) != SUCCESS || !decodeString(raw.raw(), end, out, &escaped))
        return false;
    // Qt makes text of a string without escapes with QString::fromUtf8, which
    // drops a leading byte order mark.
    if (out && !escaped && out->startsWith(QChar(0xfeff)))
        out->remove(0, 1);
    return true;
}

// QJsonValue::toInt(0): integral values within int range, else 0.
int toInt(double number)
{
    if (!(number >= double(INT_MIN) && number <= double(INT_MAX)))
        return 0;
    const int i = int(number);
    return double(i) == number ? i : 0;
}

// `escaped`: whether the key was written with a backslash. Unlike a value, a
// key keeps a leading byte order mark when Qt compares it.
bool readKey(ondemand::field &f, const char *end, QString &key, bool *escaped = nullptr)
{
    key.clear();
    if (escaped)
        *escaped = false;
    return decodeString(f.key().raw(), end, &key, escaped);
}

// How QJsonObject (Qt 5.15) finds a member by name: it sorts the members by key
// with std::sort, which is not stable, keeps the last of each run of equal keys
// and looks names up by binary search. So of a repeated key it is not always
// the last one in the file that counts, and the reader picks the same one.
class QtMembers
{
public:
    // A key written with a backslash is held by Qt as UTF-16 and compared unit
    // by unit with other such keys; any other comparison goes by code point.
    void add(const QString &key, bool escaped)
    {
        m_keys.push_back({ key, escaped });
        m_sorted = false;
    }

    // The index of the member QJsonObject::value(name) gives; -1 for none.
    int find(QLatin1String name)
    {
        if (!m_sorted)
            sort();
        const auto it = std::lower_bound(m_order.begin(), m_order.end(), name,
            [this](int i, QLatin1String n) { return m_keys[size_t(i)].text.compare(n) < 0; });
        return it != m_order.end() && m_keys[size_t(*it)].text == name ? *it : -1;
    }

private:
    struct Key {
        QString text;
        bool escaped;
    };

    // The next code point; Qt reads an unpaired surrogate of a UTF-16 key as U+FFFD here.
    static uint nextPoint(const Key &k, int &i)
    {
        const QChar c = k.text.at(i++);
        if (c.isHighSurrogate() && i < k.text.size() && k.text.at(i).isLowSurrogate())
            return QChar::surrogateToUcs4(c, k.text.at(i++));
        return c.isSurrogate() && k.escaped ? 0xfffd : c.unicode();
    }

    static int compare(const Key &a, const Key &b)
    {
        if (a.escaped && b.escaped)
            return a.text.compare(b.text);
        int i = 0, j = 0;
        while (i < a.text.size() && j < b.text.size()) {
            const uint x = nextPoint(a, i), y = nextPoint(b, j);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return i < a.text.size() ? 1 : j < b.text.size() ? -1 : 0;
    }

    void sort()
    {
        m_order.resize(m_keys.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = int(i);
        auto key = [this](int i) -> const Key & { return m_keys[size_t(i)]; };
        std::sort(m_order.begin(), m_order.end(), [&](int a, int b) { return compare(key(a), key(b)) < 0; });
        std::reverse(m_order.begin(), m_order.end());
        m_order.erase(std::unique(m_order.begin(), m_order.end(),
                          [&](int a, int b) { return compare(key(a), key(b)) == 0; }),
            m_order.end());
        std::reverse(m_order.begin(), m_order.end());
        m_sorted = true;
    }

    std::vector<Key> m_keys;
    std::vector<int> m_order;
    bool m_sorted = false;
};

// What was read for each occurrence of one member name, by member index.
template <typename T> class Candidates
{
public:
    void add(int index, T value) { m_list.emplace_back(index, std::move(value)); }
    // The value of the member at `index`; `out` stays as it is when that is not one of these.
    void pick(int index, T &out)
    {
        for (auto &c : m_list) {
            if (c.first == index) {
                out = std::move(c.second);
                return;
            }
        }
    }

private:
    std::vector<std::pair<int, T>> m_list;
};

class Reader
{
public:
    explicit Reader(const char *end)
        : m_end(end)
    {
    }

    // Checks a value the record has no use for, so that a document Qt refuses
    // is refused here too. `depth` counts the containers around the value.
    bool skip(ondemand::value v, int depth)
    {
        ondemand::json_type type;
        if (v.type().get(type) != SUCCESS) {
            double ignored;
            return readNumber(v, ignored); // Qt reads ".5" as a number
        }
        switch (type) {
        case ondemand::json_type::object: {
            ondemand::object object;
            if (depth >= MaxDepth || v.get_object().get(object) != SUCCESS)
                return false;
            QString key;
            for (auto member : object) {
                ondemand::field f;
                if (std::move(member).get(f) != SUCCESS || !readKey(f, m_end, key)
                    || !skip(f.value(), depth + 1))
                    return false;
            }
            return true;
        }
        case ondemand::json_type::array: {
            ondemand::array array;
            if (depth >= MaxDepth || v.get_array().get(array) != SUCCESS)
                return false;
            for (auto element : array) {
                ondemand::value e;
                if (element.get(e) != SUCCESS || !skip(e, depth + 1))
                    return false;
            }
            return true;
        }
        case ondemand::json_type::string:
            return readString(v, m_end, nullptr);
        case ondemand::json_type::number: {
            double ignored;
            return readNumber(v, ignored);
        }
        case ondemand::json_type::boolean: {
            bool ignored;
            return v.get_bool().get(ignored) == SUCCESS;
        }
        case ondemand::json_type::null: {
            bool null = false;
            return v.is_null().get(null) == SUCCESS && null;
        }
        }
        return false;
    }

    // A scalar as QJsonValue would give it: texts, numbers and integers of the
    // wrong type read as their defaults; containers are checked and ignored.
    bool text(ondemand::value v, QString &out)
    {
        out.clear();
        ondemand::json_type type;
        if (v.type().get(type) == SUCCESS && type == ondemand::json_type::string)
            return readString(v, m_end, &out);
        return skip(v, 2);
    }
    bool number(ondemand::value v, double &out)
    {
        out = 0.0;
        ondemand::json_type type;
        if (v.type().get(type) == SUCCESS && type == ondemand::json_type::number)
            return readNumber(v, out);
        // The lax number forms are numbers to Qt, but simdjson gives them no type.
        const std::string_view token = v.raw_json_token();
        if (!skip(v, 2))
            return false;
        double lax;
        if (qtNumber(token, lax))
            out = lax;
        return true;
    }
    // A number that may be missing: anything but a number reads as NaN.
    bool optionalNumber(ondemand::value v, double &out)
    {
        out = std::numeric_limits<double>::quiet_NaN();
        ondemand::json_type type;
        if (v.type().get(type) == SUCCESS && type == ondemand::json_type::number)
            return readNumber(v, out);
        const std::string_view token = v.raw_json_token();
        if (!skip(v, 2))
            return false;
        double lax;
        if (qtNumber(token, lax))
            out = lax;
        return true;
    }
    bool integer(ondemand::value v, int &out)
    {
        double d = 0.0;
        const bool ok = number(v, d);
        out = toInt(d);
        return ok;
    }

    // One occurrence of a member, kept under its index until it is known
    // which occurrence counts.
    bool text(ondemand::value v, int index, Candidates<QString> &to)
    {
        QString t;
        const bool ok = text(v, t);
        to.add(index, t);
        return ok;
    }
    bool number(ondemand::value v, int index, Candidates<double> &to)
    {
        double d = 0.0;
        const bool ok = number(v, d);
        to.add(index, d);
        return ok;
    }
    // Pressures are held as floats, so a value goes through single precision.
    bool single(ondemand::value v, int index, Candidates<double> &to)
    {
        double d = 0.0;
        const bool ok = number(v, d);
        to.add(index, double(float(d)));
        return ok;
    }
    bool integer(ondemand::value v, int index, Candidates<int> &to)
    {
        int n = 0;
        const bool ok = integer(v, n);
        to.add(index, n);
        return ok;
    }

    bool unit(ondemand::value v, UnitSetting &u)
    {
        u = UnitSetting();
        u.xRange = QStringList { QString(), QString() };
        u.yRange = QStringList { QString(), QString() };
        ondemand::object object;
        if (!isObject(v, object))
            return skip(v, 1);
        QtMembers members;
        Candidates<QString> name, xMin, xMax, yMin, yMax;
        Candidates<double> rate;
        Candidates<int> xTicks, yTicks;
        QString key;
        int i = 0;
        for (auto member : object) {
            ondemand::field f;
            bool escaped;
            if (std::move(member).get(f) != SUCCESS || !readKey(f, m_end, key, &escaped))
                return false;
            members.add(key, escaped);
            bool ok;
            if (key == QLatin1String("unit"))
                ok = text(f.value(), i, name);
            else if (key == QLatin1String("rate"))
                ok = number(f.value(), i, rate);
            else if (key == QLatin1String("xRange_Min"))
                ok = text(f.value(), i, xMin);
            else if (key == QLatin1String("xRange_Max"))
                ok = text(f.value(), i, xMax);
            else if (key == QLatin1String("xTickCount"))
                ok = integer(f.value(), i, xTicks);
            else if (key == QLatin1String("yRange_Min"))
                ok = text(f.value(), i, yMin);
            else if (key == QLatin1String("yRange_Max"))
                ok = text(f.value(), i, yMax);
            else if (key == QLatin1String("yTickCount"))
                ok = integer(f.value(), i, yTicks);
            else
                ok = skip(f.value(), 2);
            if (!ok)
                return false;
            ++i;
        }
        name.pick(members.find(QLatin1String("unit")), u.unit);
        rate.pick(members.find(QLatin1String("rate")), u.rate);
        xMin.pick(members.find(QLatin1String("xRange_Min")), u.xRange[0]);
        xMax.pick(members.find(QLatin1String("xRange_Max")), u.xRange[1]);
        xTicks.pick(members.find(QLatin1String("xTickCount")), u.xTickCount);
        yMin.pick(members.find(QLatin1String("yRange_Min")), u.yRange[0]);
        yMax.pick(members.find(QLatin1String("yRange_Max")), u.yRange[1]);
        yTicks.pick(members.find(QLatin1String("yTickCount")), u.yTickCount);
        u.xTickCount = UnitSetting::boundedTickCount(u.xTickCount);
        u.yTickCount = UnitSetting::boundedTickCount(u.yTickCount);
        return true;
    }

    bool params(ondemand::value v, TestParameters &p)
    {
        p = TestParameters { 0.0, 0.0, 0, 0.0, 0.0, 0 };
        ondemand::object object;
        if (!isObject(v, object))
            return skip(v, 1);
        QtMembers members;
        Candidates<double> pressureTarget, pressureMin, vacuumTarget, vacuumMin;
        Candidates<int> pressureHold, vacuumHold;
        QString key;
        int i = 0;
        for (auto member : object) {
            ondemand::field f;
            bool escaped;
            if (std::move(member).get(f) != SUCCESS || !readKey(f, m_end, key, &escaped))
                return false;
            members.add(key, escaped);
            bool ok;
            if (key == QLatin1String("pressureTarget"))
                ok = single(f.value(), i, pressureTarget);
            else if (key == QLatin1String("pressureMin"))
                ok = single(f.value(), i, pressureMin);
            else if (key == QLatin1String("pressureHoldTime"))
                ok = integer(f.value(), i, pressureHold);
            else if (key == QLatin1String("vacuumTarget"))
                ok = single(f.value(), i, vacuumTarget);
            else if (key == QLatin1String("vacuumMin"))
                ok = single(f.value(), i, vacuumMin);
            else if (key == QLatin1String("vacuumHoldTime"))
                ok = integer(f.value(), i, vacuumHold);
            else
                ok = skip(f.value(), 2);
            if (!ok)
                return false;
            ++i;
        }
        pressureTarget.pick(members.find(QLatin1String("pressureTarget")), p.pressureTarget);
        pressureMin.pick(members.find(QLatin1String("pressureMin")), p.pressureMin);
        pressureHold.pick(members.find(QLatin1String("pressureHoldTime")), p.pressureHoldTime);
        vacuumTarget.pick(members.find(QLatin1String("vacuumTarget")), p.vacuumTarget);
        vacuumMin.pick(members.find(QLatin1String("vacuumMin")), p.vacuumMin);
        vacuumHold.pick(members.find(QLatin1String("vacuumHoldTime")), p.vacuumHoldTime);
        return true;
    }

    // {"pressure": kPa/s, "vacuum": kPa/s}, either member left out when its
    // hold was not measured.
    bool leakRate(ondemand::value v, double &pressure, double &vacuum)
    {
        pressure = vacuum = std::numeric_limits<double>::quiet_NaN();
        ondemand::object object;
        if (!isObject(v, object))
            return skip(v, 1);
        QtMembers members;
        Candidates<double> pressures, vacuums;
        QString key;
        int i = 0;
        for (auto member : object) {
            ondemand::field f;
            bool escaped;
            if (std::move(member).get(f) != SUCCESS || !readKey(f, m_end, key, &escaped))
                return false;
            members.add(key, escaped);
            double d = 0.0;
            bool ok;
            if (key == QLatin1String("pressure")) {
                ok = optionalNumber(f.value(), d);
                pressures.add(i, d);
            } else if (key == QLatin1String("vacuum")) {
                ok = optionalNumber(f.value(), d);
                vacuums.add(i, d);
            } else {
                ok = skip(f.value(), 2);
            }
            if (!ok)
                return false;
            ++i;
        }
        pressures.pick(members.find(QLatin1String("pressure")), pressure);
        vacuums.pick(members.find(QLatin1String("vacuum")), vacuum);
        return true;
    }

    bool data(ondemand::value v, QList<float> &samples)
    {
        samples.clear();
        ondemand::json_type type;
        if (v.type().get(type) != SUCCESS || type != ondemand::json_type::array)
            return skip(v, 1);
        ondemand::array array;
        if (v.get_array().get(array) != SUCCESS)
            return false;
        for (auto element : array) {
            ondemand::value e;
            if (element.get(e) != SUCCESS)
                return false;
            double d;
            // The common case first: a number simdjson reads as Qt does.
            if (fastNumber(e, e.raw_json_token(), d)) {
                samples.append(float(d));
                continue;
            }
            bool null = false;
            if (e.type().get(type) == SUCCESS && type == ondemand::json_type::null) {
                if (e.is_null().get(null) != SUCCESS || !null)
                    return false;
                // Our writer turns a non-finite sample into null; it comes back
                // as NaN, so the curve of a failed run does not change on reopening.
                samples.append(std::numeric_limits<float>::quiet_NaN());
                continue;
            }
            if (!number(e, d))
                return false;
            samples.append(float(d));
        }
        return true;
    }

private:
    static bool isObject(ondemand::value &v, ondemand::object &object)
    {
        ondemand::json_type type;
        return v.type().get(type) == SUCCESS && type == ondemand::json_type::object
            && v.get_object().get(object) == SUCCESS;
    }

    const char *m_end;
};

void assignEmpty(FixtureRecord &record)
{
    record.fixtureName.clear();
    record.judgeResult.clear();
    record.unitSetting = UnitSetting();
    record.unitSetting.xRange = QStringList { QString(), QString() };
    record.unitSetting.yRange = QStringList { QString(), QString() };
    record.params = TestParameters { 0.0, 0.0, 0, 0.0, 0.0, 0 };
    record.pressureLeakRate = record.vacuumLeakRate = std::numeric_limits<double>::quiet_NaN();
    record.serialNumber.clear();
    record.startTime = QDateTime();
}

// Qt takes control characters inside strings as they are, and any one byte
// after a backslash, even where this leaves the bytes no longer UTF-8;
// simdjson refuses both. They are written out here as the \u escapes Qt reads
// them as, for a second attempt. (Qt sign-extends an escaped byte of 0x80 or
// more: a backslash and 0xdc come out as U+D7BF and an unpaired U+DFDC.)
QByteArray withEscapedBytes(const char *json, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(int(size) + 64);
    auto escape = [&out](uchar c) {
        if (c >= 0x80)
            out.append("\\ud7bf\\udf", 10);
        else
            out.append("\\u00", 4);
        out.append(hex[c >> 4]).append(hex[c & 15]);
    };
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const uchar c = uchar(json[i]);
        if (!inString) {
            inString = c == '"';
            out.append(char(c));
        } else if (c == '\\' && i + 1 < size) {
            const uchar next = uchar(json[++i]);
            if (next < 0x20 || next >= 0x80) {
                escape(next); // an unknown escape stands for its character
            } else {
                out.append(char(c)).append(char(next));
            }
        } else if (c < 0x20) {
            escape(c);
        } else {
            inString = c != '"';
            out.append(char(c));
        }
    }
    out.reserve(out.size() + KvrReader::Padding);
    return out;
}

simdjson::error_code readRecord(const char *json, size_t size, size_t capacity, FixtureRecord &record)
{
    ondemand::parser parser;
    // The parser's own depth limit lies above the reader's, so a document nested
    // deeper than Qt takes is refused by the reader's check, never by the parser's
    // assertion.
    if (const auto error = parser.allocate(size, MaxDepth + 2))
        return error;
    ondemand::document doc;
    if (const auto error = parser.iterate(json, size, capacity).get(doc))
        return error;
    ondemand::object root;
    if (const auto error = doc.get_object().get(root))
        return error;

    Reader reader(json + size);
    QtMembers members;
    Candidates<QString> names, judges, serials, starts;
    Candidates<UnitSetting> units;
    Candidates<TestParameters> params;
    Candidates<QList<float>> samples;
    Candidates<std::pair<double, double>> leakRates;
    QString key;
    int i = 0;
    for (auto member : root) {
        ondemand::field f;
        if (const auto error = std::move(member).get(f))
            return error;
        bool escaped;
        if (!readKey(f, json + size, key, &escaped))
            return simdjson::STRING_ERROR;
        members.add(key, escaped);
        bool ok;
        if (key == QLatin1String("data")) {
            QList<float> data;
            ok = reader.data(f.value(), data);
            samples.add(i, std::move(data));
        } else if (key == QLatin1String("unit")) {
            UnitSetting unit;
            ok = reader.unit(f.value(), unit);
            units.add(i, unit);
        } else if (key == QLatin1String("params")) {
            TestParameters p;
            ok = reader.params(f.value(), p);
            params.add(i, p);
        } else if (key == QLatin1String("fixtureName")) {
            ok = reader.text(f.value(), i, names);
        } else if (key == QLatin1String("judgeResult")) {
            ok = reader.text(f.value(), i, judges);
        } else if (key == QLatin1String("serialNumber")) {
            ok = reader.text(f.value(), i, serials);
        } else if (key == QLatin1String("startTime")) {
            ok = reader.text(f.value(), i, starts);
        } else if (key == QLatin1String("leakRate")) {
            std::pair<double, double> rates;
            ok = reader.leakRate(f.value(), rates.first, rates.second);
            leakRates.add(i, rates);
        } else {
            ok = reader.skip(f.value(), 1);
        }
        if (!ok)
            return simdjson::TAPE_ERROR;
        ++i;
    }
    // The root must be all there is: a location past it means trailing content.
    const char *after = nullptr;
    if (doc.current_location().get(after) == SUCCESS)
        return simdjson::TRAILING_CONTENT;

    QString name, judge, serial, start;
    UnitSetting unit;
    unit.xRange = QStringList { QString(), QString() };
    unit.yRange = QStringList { QString(), QString() };
    TestParameters p { 0.0, 0.0, 0, 0.0, 0.0, 0 };
    QList<float> data;
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::pair<double, double> rates { none, none };
    names.pick(members.find(QLatin1String("fixtureName")), name);
    judges.pick(members.find(QLatin1String("judgeResult")), judge);
    units.pick(members.find(QLatin1String("unit")), unit);
    params.pick(members.find(QLatin1String("params")), p);
    samples.pick(members.find(QLatin1String("data")), data);
    leakRates.pick(members.find(QLatin1String("leakRate")), rates);
    serials.pick(members.find(QLatin1String("serialNumber")), serial);
    starts.pick(members.find(QLatin1String("startTime")), start);

    record.fixtureName = RecordFiles::withoutUnpairedSurrogates(name);
    record.judgeResult = judge;
    record.unitSetting = unit;
    record.params = p;
    record.pressureLeakRate = rates.first;
    record.vacuumLeakRate = rates.second;
    record.serialNumber = RecordFiles::withoutUnpairedSurrogates(serial);
    record.startTime = RecordFiles::startTimeFromText(start);
    if (record.data.isEmpty())
        record.data = std::move(data);
    else
        record.data.append(data);
    return SUCCESS;
}

} // namespace

bool KvrReader::read(const QByteArray &bytes, FixtureRecord &record)
{
    const char *json = bytes.constData();
    size_t size = size_t(bytes.size());
    // Qt skips a leading byte order mark.
    if (size >= 3 && std::string_view(json, 3) == "\xef\xbb\xbf") {
        json += 3;
        size -= 3;
    }
    simdjson::error_code error;
    // Bytes allocated from `json` on; none for data QByteArray does not own.
    const qint64 room = qint64(bytes.capacity()) - qint64(json - bytes.constData());
    if (room >= qint64(size + simdjson::SIMDJSON_PADDING)) {
        error = readRecord(json, size, size_t(room), record);
    } else {
        const simdjson::padded_string padded(json, size);
        error = readRecord(padded.data(), size, size + simdjson::SIMDJSON_PADDING, record);
    }
    if (error == simdjson::UNESCAPED_CHARS || error == simdjson::UTF8_ERROR) {
        const QByteArray escaped = withEscapedBytes(json, size);
        error = readRecord(escaped.constData(), size_t(escaped.size()), size_t(escaped.capacity()), record);
    }
    if (error != SUCCESS)
        assignEmpty(record);
    return error == SUCCESS;
}
