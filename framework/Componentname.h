#pragma once
// The rule for component names, which instruments bear and the measurement-set file stores in
// fixed 64-byte fields: ASCII letters, digits and '_', not beginning with a digit, 1 to 64
// characters, and unique among the main frame's components without regard to case. Any thread.
#include <QList>
#include <QString>

class QObject;

inline constexpr int MaxComponentNameLength = 64;

bool IsValidComponentName(const QString &name);

// True when a component other than except bears name, compared without regard to case.
bool IsComponentNameTaken(const QList<QObject *> &components, const QString &name,
                          const QObject *except = nullptr);
