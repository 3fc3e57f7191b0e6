/*
 * Checks a proposed component name in two independent steps: its spelling, character by character,
 * and its uniqueness, by a linear search over the given objects.
 */
#include "framework/Componentname.h"

#include <QObject>

bool IsValidComponentName(const QString &name)
{
    if (name.isEmpty() || name.size() > MaxComponentNameLength)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        // A digit passes only after position 0, so "A1" is valid and "1A" is not.
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

bool IsComponentNameTaken(const QList<QObject *> &components, const QString &name, const QObject *except)
{
    for (const QObject *component : components) {
        if (component != except && component->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
