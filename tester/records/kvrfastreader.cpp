/*
 * Parses the JSON bytes of a saved fixture record straight into a FixtureRecord, accepting only a
 * narrow shape. The input must be one top-level object whose keys are data, unit, params,
 * fixtureName and judgeResult, each at most once; unit and params must be flat objects of known
 * scalar members. Parser moves a read position through the byte range. readRecord sends each key
 * to readData, to readObject with an assign-based member callback, or to readScalar. Values are
 * gathered in locals and copied into the record only after the closing brace and the
 * trailing-whitespace check. Any other shape, key or repeat makes read return false and leaves the
 * record untouched.
 */
#include "kvrfastreader.h"

#include "recordfiles.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// One scalar as QJsonValue would hold it; containers never get this far.
struct Scalar {
    enum Kind { Number, String, Other } kind = Other;
    double number = 0.0;
    QString text;

    // A value of the wrong kind reads as 0 or as an empty string, so a string where a number
    // belongs does not fail the record.
    double toDouble() const { return kind == Number ? number : 0.0; }
    QString toString() const { return kind == String ? text : QString(); }
    // Like QJsonValue::toInt(0): integral values within int range, else 0.
    int toInt() const
    {
        if (kind != Number || !(number >= double(INT_MIN) && number <= double(INT_MAX)))
            return 0;
        const int i = int(number);
        // For example, 2.5 truncates to 2, which differs from 2.5, so the result is 0; 3e9 is
        // outside int range and also gives 0.
        return double(i) == number ? i : 0;
    }
};

// Where a member of "unit" or "params" goes, and how its value is read.
struct Field {
    const char *key;
    enum Kind { Text, Number, Single, Integer } kind;
    // Points at a local in readRecord, typed by kind: QString for Text, double for Number and
    // Single, int for Integer.
    void *target;
};

// Assigns one member of a flat object; false for a key that is unknown or repeated.
template <size_t N> bool assign(const Field (&fields)[N], int &seen, QLatin1String key, const Scalar &v)
{
    for (size_t i = 0; i < N; ++i) {
        if (key != QLatin1String(fields[i].key))
            continue;
        // Bit i records that fields[i] was already assigned, so a repeated key fails the whole
        // object.
        if (seen & (1 << i))
            return false;
        seen |= 1 << i;
        switch (fields[i].kind) {
        case Field::Text:
            *static_cast<QString *>(fields[i].target) = v.toString();
            break;
        case Field::Number:
            *static_cast<double *>(fields[i].target) = v.toDouble();
            break;
        case Field::Single: // pressures are held as floats
            *static_cast<double *>(fields[i].target) = double(float(v.toDouble()));
            break;
        case Field::Integer:
            *static_cast<int *>(fields[i].target) = v.toInt();
            break;
        }
        return true;
    }
    return false;
}

class Parser
{
public:
    Parser(const char *begin, const char *end)
        : p(begin)
        , end(end)
    {
    }

    bool readRecord(FixtureRecord &r);

private:
    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    bool take(char c)
    {
        skipSpace();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool peek(char c)
    {
        skipSpace();
        return p < end && *p == c;
    }
    bool readKey(QLatin1String &key);
    bool readScalar(Scalar &value);
    bool readString(QString &text);
    bool readNumber(double &value);
    bool readLiteral();
    template <typename Member> bool readObject(Member member);
    bool readData(QList<float> &data);

    const char *p;
    const char *end;
};

// Keys of our own documents are plain ASCII; anything fancier goes the slow way.
bool Parser::readKey(QLatin1String &key)
{
    if (!take('"'))
        return false;
    const char *start = p;
    while (p < end && *p != '"') {
        if (*p == '\\' || quint8(*p) < 0x20 || quint8(*p) >= 0x80)
            return false;
        ++p;
    }
    if (p == end)
        return false;
    // The key views bytes of the input buffer without copying them, so it is valid only while that
    // buffer lives.
    key = QLatin1String(start, int(p - start));
    ++p;
    return take(':');
}

bool Parser::readString(QString &text)
{
    const char *start = p; // at the opening quote
    ++p;
    bool plain = true;
    while (p < end && *p != '"') {
        const quint8 c = quint8(*p);
        if (c == '\\') {
            plain = false;
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            if (++p == end) // the escaped byte cannot end the string
                return false;
        } else if (c < 0x20 || c >= 0x80) {
            plain = false;
        }
        ++p;
    }
    if (p >= end)
        return false;
    ++p;
    if (plain) {
        // Plain content is printable ASCII, where Latin-1 and UTF-8 agree; the length leaves out
        // both quotes.
        text = QString::fromLatin1(start + 1, int(p - start - 2));
        return true;
    }
    // Escapes and UTF-8 are decoded by QJsonDocument itself, so they read exactly alike.
    const QByteArray one = QByteArray("[").append(start, int(p - start)).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(one);
    if (!doc.isArray())
        return false;
    text = doc.array().at(0).toString();
    return true;
}

bool Parser::readNumber(double &value)
{
    const char *start = p;
    if (p < end && *p == '-')
        ++p;
    // A leading zero stands alone. In "012" the number stops after "0", and the caller then fails
    // on "1" where it expects a comma or a closing bracket.
    if (p < end && *p == '0') {
        ++p;
    } else {
        if (p == end || *p < '1' || *p > '9')
            return false;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }
    bool integral = true;
    if (p < end && *p == '.') {
        integral = false;
        ++p;
        if (p == end || *p < '0' || *p > '9')
            return false;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || *p < '0' || *p > '9')
            return false;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }
    // Integers that fit 64 bits are held as integers by QJsonValue (so "-0" is +0).
    if (integral) {
        long long n = 0;
        const auto r = std::from_chars(start, p, n);
        // An integer too large for long long makes from_chars report an error, so the text falls
        // through to the double path below.
        if (r.ec == std::errc() && r.ptr == p) {
            value = double(n);
            return true;
        }
    }
    const auto r = std::from_chars(start, p, value);
    if (r.ec != std::errc() || r.ptr != p || !std::isfinite(value))
        return false;
    // Near-zero results are where number parsers disagree on range errors; leave them to Qt.
    if (value != 0.0 && std::fabs(value) < DBL_MIN)
        return false;
    // Only the mantissa before any exponent is checked for nonzero digits.
    const char *exponent = std::find_if(start, p, [](char c) { return c == 'e' || c == 'E'; });
    // A zero result from a nonzero mantissa is an underflow. For example, "1e-400" gives 0 but has
    // a '1' before the exponent, so it is refused; "0.0e5" passes.
    if (value == 0.0 && std::any_of(start, exponent, [](char c) { return c >= '1' && c <= '9'; }))
        return false;
    // QJsonValue keeps integral values as integers, and an integer zero has no sign.
    if (value == 0.0)
        value = 0.0;
    return true;
}

bool Parser::readLiteral()
{
    for (const char *word : { "true", "false", "null" }) {
        const size_t n = std::strlen(word);
        if (size_t(end - p) >= n && std::memcmp(p, word, n) == 0) {
            p += n;
            return true;
        }
    }
    return false;
}

bool Parser::readScalar(Scalar &value)
{
    skipSpace();
    if (p == end)
        return false;
    if (*p == '"') {
        value.kind = Scalar::String;
        return readString(value.text);
    }
    if (*p == '-' || (*p >= '0' && *p <= '9')) {
        value.kind = Scalar::Number;
        return readNumber(value.number);
    }
    value.kind = Scalar::Other;
    // Anything other than a string or a number must be one of the three literals, whose value is
    // dropped. A '[' or '{' fails here, which refuses nested containers.
    return readLiteral();
}

// A flat object of scalars; `member(key, value)` returns false for keys it does not know.
template <typename Member> bool Parser::readObject(Member member)
{
    if (!take('{'))
        return false;
    if (take('}'))
        return true;
    do {
        QLatin1String key;
        Scalar value;
        // The member callback returns false for an unknown or repeated key, and that ends the
        // whole object.
        if (!readKey(key) || !readScalar(value) || !member(key, value))
            return false;
    } while (take(','));
    return take('}');
}

bool Parser::readData(QList<float> &data)
{
    if (!take('['))
        return false;
    if (take(']'))
        return true;
    do {
        skipSpace();
        double v = 0.0;
        if (p < end && (*p == '-' || (*p >= '0' && *p <= '9'))) {
            if (!readNumber(v))
                return false;
        } else if (size_t(end - p) >= 4 && std::memcmp(p, "null", 4) == 0) {
            p += 4;
            v = std::numeric_limits<double>::quiet_NaN(); // a non-finite sample as our writer stores it
        } else {
            // A string or boolean sample is consumed and appended as 0, because v stays 0.0.
            Scalar other;
            if (!readScalar(other))
                return false;
        }
        data.append(float(v));
    } while (take(','));
    return take(']');
}

bool Parser::readRecord(FixtureRecord &r)
{
    enum Seen { Name = 1, Judge = 2, Unit = 4, Params = 8, Data = 16 };
    int seen = 0;
    // Each key once: with repeats, which one wins is the JSON library's business.
    auto first = [&seen](int bit) {
        const bool fresh = !(seen & bit);
        seen |= bit;
        return fresh;
    };

    UnitSetting unit;
    // Two empty entries give the Min and Max Field targets existing list elements to point at.
    unit.xRange = QStringList { QString(), QString() };
    unit.yRange = QStringList { QString(), QString() };
    // Members absent from params stay zero.
    TestParameters params { 0.0, 0.0, 0, 0.0, 0.0, 0 };
    const Field unitFields[] = {
        { "unit", Field::Text, &unit.unit },
        { "rate", Field::Number, &unit.rate },
        { "xRange_Min", Field::Text, &unit.xRange[0] },
        { "xRange_Max", Field::Text, &unit.xRange[1] },
        { "xTickCount", Field::Integer, &unit.xTickCount },
        { "yRange_Min", Field::Text, &unit.yRange[0] },
        { "yRange_Max", Field::Text, &unit.yRange[1] },
        { "yTickCount", Field::Integer, &unit.yTickCount },
    };
    const Field paramsFields[] = {
        { "pressureTarget", Field::Single, &params.pressureTarget },
        { "pressureMin", Field::Single, &params.pressureMin },
        { "pressureHoldTime", Field::Integer, &params.pressureHoldTime },
        { "vacuumTarget", Field::Single, &params.vacuumTarget },
        { "vacuumMin", Field::Single, &params.vacuumMin },
        { "vacuumHoldTime", Field::Integer, &params.vacuumHoldTime },
    };
    int unitSeen = 0, paramsSeen = 0;
    auto unitMember
        = [&](QLatin1String key, const Scalar &v) { return assign(unitFields, unitSeen, key, v); };
    auto paramsMember
        = [&](QLatin1String key, const Scalar &v) { return assign(paramsFields, paramsSeen, key, v); };

    QString name, judge;
    QList<float> data;
    if (!take('{'))
        return false;
    if (!take('}')) {
        do {
            QLatin1String key;
            if (!readKey(key))
                return false;
            bool ok = false;
            // A key that matches no branch, including any other record field, leaves ok false and
            // fails the read.
            if (key == QLatin1String("data") && first(Data)) {
                ok = peek('[') && readData(data);
            } else if (key == QLatin1String("unit") && first(Unit)) {
                ok = peek('{') && readObject(unitMember);
            } else if (key == QLatin1String("params") && first(Params)) {
                ok = peek('{') && readObject(paramsMember);
            } else if (key == QLatin1String("fixtureName") && first(Name)) {
                Scalar v;
                ok = readScalar(v);
                name = v.toString();
            } else if (key == QLatin1String("judgeResult") && first(Judge)) {
                Scalar v;
                ok = readScalar(v);
                judge = v.toString();
            }
            if (!ok)
                return false;
        } while (take(','));
        if (!take('}'))
            return false;
    }
    skipSpace();
    // Anything but whitespace after the top-level closing brace refuses the document.
    if (p != end)
        return false;

    r.fixtureName = RecordFiles::withoutUnpairedSurrogates(name);
    r.judgeResult = judge;
    r.unitSetting = unit;
    r.params = params;
    // Samples are appended to any the record already holds; an empty list takes the parsed samples
    // by move.
    if (r.data.isEmpty())
        r.data = std::move(data);
    else
        r.data.append(data);
    return true;
}

} // namespace

bool KvrFastReader::read(const QByteArray &bytes, FixtureRecord &record)
{
    // Every step checks the position against end, so the bytes need no terminator.
    Parser parser(bytes.constData(), bytes.constData() + bytes.size());
    return parser.readRecord(record);
}
