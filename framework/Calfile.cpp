/*
 * Converts a calibration set to a fixed byte layout and back, and tests whether its values are
 * plausible. A writer appends fields to a buffer while a reader moves a position through the
 * bytes. Neither knows any offsets, so the order of calls in EncodeCalFile and DecodeCalFile is
 * the layout, and the two must stay in step. Decoding tests only size and magic; plausibility is a
 * separate step, CalValuesProblem, which a caller runs on the decoded set.
 */
#include "framework/Calfile.h"

#include "framework/Impexptext.h"

#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

const char Magic[8] = {'F', 'N', 'X', ' ', 'C', 'A', 'L', '\0'};

// Widths of the file's fixed texts.
constexpr int DeviceNameWidth = 32;
// Changing a width moves every field behind it and the total that CalFileSize states.
constexpr int DateWidth = 10;
constexpr int UnitWidth = 5;

// --- the fixed layout ----------------------------------------------------------------------------

class CalWriter {
public:
    void Bytes(const void *data, int size) { out.append(static_cast<const char *>(data), size); }
    void Int32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        Bytes(b, 4);
    }
    void Float64(double v)
    {
        // The byte order is applied to the bit pattern as an integer, so the value comes back bit
        // for bit, NaN and infinities included.
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        Bytes(b, 8);
    }
    void Text(const QString &text, int width)
    {
        // The cut comes after the conversion because the width counts encoded bytes. A
        // three-letter unit such as "dBV" gets two NULs to fill its five bytes.
        QByteArray bytes = ToWindows1252(text).left(width);
        bytes.append(QByteArray(width - bytes.size(), '\0'));
        out.append(bytes);
    }
    QByteArray out;
};

// Reads without bounds checks: the caller must first make sure that the bytes cover every field it
// will ask for. The view does not own the bytes, so they must outlive the reader.
class CalReader {
public:
    explicit CalReader(QByteArrayView bytes) : in(bytes) {}
    qint32 Int32()
    {
        const qint32 v = qFromLittleEndian<qint32>(in.data() + pos);
        pos += 4;
        return v;
    }
    double Float64()
    {
        const quint64 bits = qFromLittleEndian<quint64>(in.data() + pos);
        pos += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    QString Text(int width)
    {
        QByteArrayView field = in.sliced(pos, width);
        pos += width;
        // Without a NUL the text fills its field and the whole width is taken; otherwise whatever
        // follows the first NUL is dropped.
        const qsizetype nul = field.indexOf('\0');
        return FromWindows1252(field.first(nul < 0 ? width : nul).toByteArray());
    }
    QByteArrayView in;
    qsizetype pos = 0;
};

// Writes 39 bytes: 4 + 8 + 8 + 5 + 4 + 10. The vpp factor is left out.
void Channel(CalWriter &w, const calchannel &c)
{
    w.Int32(c.status);
    w.Float64(c.value);
    w.Float64(c.reference);
    w.Text(c.unit, UnitWidth);
    w.Int32(c.reserved);
    w.Text(c.date, DateWidth);
}

// Mirrors the writing overload field by field; c.vpp keeps the value it had.
void Channel(CalReader &r, calchannel &c)
{
    c.status = r.Int32();
    c.value = r.Float64();
    c.reference = r.Float64();
    c.unit = r.Text(UnitWidth);
    c.reserved = r.Int32();
    c.date = r.Text(DateWidth);
}

}  // namespace

QString CalFileName(const QString &chosenName)
{
    if (chosenName.endsWith(QLatin1String(".cal")) || chosenName.endsWith(QLatin1String(".CAL")))
        return chosenName;
    return chosenName + QStringLiteral(".cal");
}

QByteArray EncodeCalFile(const calset &v)
{
    CalWriter w;
    w.Bytes(Magic, 8);
    w.Int32(CalFileVersion);
    w.Int32(v.playbackDeviceId);
    w.Text(v.playbackDeviceName, DeviceNameWidth);
    w.Int32(v.recordDeviceId);
    w.Text(v.recordDeviceName, DeviceNameWidth);
    w.Int32(v.outputStatus);
    w.Float64(v.outputValue);
    w.Float64(v.outputReference);
    w.Text(v.outputDate, DateWidth);
    Channel(w, v.channelA);
    Channel(w, v.channelB);
    w.Int32(v.differenceStatus);
    w.Float64(v.differenceValue);
    w.Int32(v.differenceRateIndex);
    w.Text(v.differenceDate, DateWidth);
    w.Int32(v.inputLevel);
    w.Float64(v.microphoneSensitivity);
    w.Float64(v.microphoneGain);
    // The parts add up as 84 for header and devices, 30 for the output, 2 x 39 for the channels,
    // 26 for the difference, 4 for the input level and 16 for the microphone: 238.
    Q_ASSERT(w.out.size() == CalFileSize);
    return w.out;
}

std::optional<calset> DecodeCalFile(QByteArrayView bytes)
{
    // This one test covers all the reads below, since the layout has no variable parts. Bytes
    // beyond the fixed size are ignored.
    if (bytes.size() < CalFileSize)
        return std::nullopt;
    CalReader r(bytes);
    // The magic is the text up to the first NUL of the first 8 bytes.
    const QByteArrayView head = bytes.first(8);
    // With no NUL among the eight bytes, all eight are compared with the seven-character text and
    // the match fails.
    const qsizetype nul = head.indexOf('\0');
    if (head.first(nul < 0 ? 8 : nul) != QByteArrayView("FNX CAL"))
        return std::nullopt;
    r.pos = 8;
    calset v;
    // Read only to move the position past it.
    r.Int32();  // version, not checked
    v.playbackDeviceId = r.Int32();
    v.playbackDeviceName = r.Text(DeviceNameWidth);
    v.recordDeviceId = r.Int32();
    v.recordDeviceName = r.Text(DeviceNameWidth);
    v.outputStatus = r.Int32();
    v.outputValue = r.Float64();
    v.outputReference = r.Float64();
    v.outputDate = r.Text(DateWidth);
    Channel(r, v.channelA);
    Channel(r, v.channelB);
    v.differenceStatus = r.Int32();
    v.differenceValue = r.Float64();
    v.differenceRateIndex = r.Int32();
    v.differenceDate = r.Text(DateWidth);
    v.inputLevel = r.Int32();
    v.microphoneSensitivity = r.Float64();
    v.microphoneGain = r.Float64();
    return v;
}

QString CalValuesProblem(const calset &v)
{
    QString problem;
    // The three helpers share problem and leave it alone once it is set, so the order of the calls
    // below decides which fault is reported.
    const auto status = [&](const char *field, qint32 value) {
        if (problem.isEmpty() && value != 0 && value != 1)
            problem = QStringLiteral("The %1 is %2; it must be 0 or 1.").arg(QLatin1StringView(field)).arg(value);
    };
    const auto number = [&](const char *field, double value, double low, double high, const char *unit) {
        // Both limits are inclusive. An output reference of 70000 gives "The output reference is
        // 70000; it must lie between 0 and 65535."
        if (!problem.isEmpty() || (std::isfinite(value) && value >= low && value <= high))
            return;
        const QString u = *unit ? u' ' + QLatin1StringView(unit) : QString();
        problem = QStringLiteral("The %1 is %2%5; it must lie between %3%5 and %4%5.")
                      .arg(QLatin1StringView(field), QString::number(value, 'g', 6), QString::number(low, 'g', 6),
                           QString::number(high, 'g', 6), u);
    };
    // The comparison is case-sensitive, and the empty entry admits a channel without a unit. Field
    // and value go into one arg call, so a percent sign in the file's text is not taken for a
    // placeholder.
    const auto unit = [&](const char *field, const QString &value) {
        static const QStringList units = {QString(), QStringLiteral("Vrms"), QStringLiteral("mVrms"),
                                          QStringLiteral("Vpp"), QStringLiteral("mVpp"), QStringLiteral("dBV"),
                                          QStringLiteral("dBu")};
        if (problem.isEmpty() && !units.contains(value))
            problem = QStringLiteral("The %1 \"%2\" is none of Vrms, mVrms, Vpp, mVpp, dBV and dBu.")
                          .arg(QLatin1StringView(field), value);
    };
    status("output status", v.outputStatus);
    number("output value", v.outputValue, 0, 1, "Vrms per step");
    number("output reference", v.outputReference, 0, 65535, "");
    status("channel A status", v.channelA.status);
    number("channel A value", v.channelA.value, -200, 200, "dB");
    number("channel A reference", v.channelA.reference, -1e6, 1e6, "");
    unit("channel A unit", v.channelA.unit);
    status("channel B status", v.channelB.status);
    number("channel B value", v.channelB.value, -200, 200, "dB");
    number("channel B reference", v.channelB.reference, -1e6, 1e6, "");
    unit("channel B unit", v.channelB.unit);
    status("level difference status", v.differenceStatus);
    number("level difference", v.differenceValue, -100, 100, "dB");
    number("input level", v.inputLevel, 0, 65535, "");
    number("microphone sensitivity", v.microphoneSensitivity, 1e-3, 1e4, "mV/Pa");
    number("microphone preamplifier gain", v.microphoneGain, -100, 100, "dB");
    return problem;
}

