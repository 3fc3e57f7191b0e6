/*
 * Moves the generator's settings between a GeneratorSettings record and one registry section
 * through Config. The reader and the writer use the same section and key texts, so a value written
 * by one comes back through the other. Members without a key here, such as the balance, the
 * interlock and the sweep's silences, pass through a read unchanged.
 */
#include "instruments/generator/Generatorsettings.h"

#include "settings/Config.h"

namespace {

// Both functions take the section from here, so reading and writing cannot drift apart.
const QString Section = QStringLiteral("SignalGenerator\\Settings");

}  // namespace

void ReadGeneratorSettings(GeneratorSettings &s, qint32 &startMode)
{
    const Config c;
    // A fresh record supplies the fallbacks, not the current contents of s: with no "ChAFrequency"
    // stored, s.ChAFrequency becomes 1000 even if it held 440 before the call.
    const GeneratorSettings d;
    // The start mode belongs to the instrument, not to GeneratorSettings, so it travels as a
    // separate argument with its own fallback of 0.
    startMode = c.ReadInteger(Section, QStringLiteral("StartMode"), 0);
    s.SignalClass = c.ReadInteger(Section, QStringLiteral("SignalClass"), d.SignalClass);
    s.SignalType = c.ReadInteger(Section, QStringLiteral("SignalType"), d.SignalType);
    s.ChAFrequency = c.ReadFloat(Section, QStringLiteral("ChAFrequency"), d.ChAFrequency);
    s.ChBFrequency = c.ReadFloat(Section, QStringLiteral("ChBFrequency"), d.ChBFrequency);
    s.PhaseDifferance = c.ReadFloat(Section, QStringLiteral("PhaseDifferance"), d.PhaseDifferance);
    s.NoiseChannelsMode = c.ReadInteger(Section, QStringLiteral("NoiseChannelsMode"), d.NoiseChannelsMode);
    s.sweep.startFrequency = c.ReadFloat(Section, QStringLiteral("SweepStartFrequency"), d.sweep.startFrequency);
    s.sweep.stopFrequency = c.ReadFloat(Section, QStringLiteral("SweepStopFrequency"), d.sweep.stopFrequency);
    s.sweep.duration = c.ReadFloat(Section, QStringLiteral("SweepDuration"), d.sweep.duration);
    s.sweep.interpolation = c.ReadInteger(Section, QStringLiteral("SweepInterpolation"), d.sweep.interpolation);
    s.sweep.triggerTone = c.ReadInteger(Section, QStringLiteral("SweepTriggerTone"), d.sweep.triggerTone);
    s.sweep.loopMode = c.ReadInteger(Section, QStringLiteral("SweepLoopMode"), d.sweep.loopMode);
}

void WriteGeneratorSettings(const GeneratorSettings &s, qint32 startMode)
{
    const Config c;
    // A key renamed here must be renamed in ReadGeneratorSettings too, or the reader silently
    // falls back to the default.
    c.WriteInteger(Section, QStringLiteral("StartMode"), startMode);
    c.WriteInteger(Section, QStringLiteral("SignalClass"), s.SignalClass);
    c.WriteInteger(Section, QStringLiteral("SignalType"), s.SignalType);
    c.WriteFloat(Section, QStringLiteral("ChAFrequency"), s.ChAFrequency);
    c.WriteFloat(Section, QStringLiteral("ChBFrequency"), s.ChBFrequency);
    c.WriteFloat(Section, QStringLiteral("PhaseDifferance"), s.PhaseDifferance);
    c.WriteInteger(Section, QStringLiteral("NoiseChannelsMode"), s.NoiseChannelsMode);
    c.WriteFloat(Section, QStringLiteral("SweepStartFrequency"), s.sweep.startFrequency);
    c.WriteFloat(Section, QStringLiteral("SweepStopFrequency"), s.sweep.stopFrequency);
    c.WriteFloat(Section, QStringLiteral("SweepDuration"), s.sweep.duration);
    c.WriteInteger(Section, QStringLiteral("SweepInterpolation"), s.sweep.interpolation);
    c.WriteInteger(Section, QStringLiteral("SweepTriggerTone"), s.sweep.triggerTone);
    c.WriteInteger(Section, QStringLiteral("SweepLoopMode"), s.sweep.loopMode);
}
