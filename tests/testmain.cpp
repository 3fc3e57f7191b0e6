// Test entry point shared by every test program: a headless QApplication and a
// private configuration folder, so no test reads or writes the user's settings; a test whose
// capture lost frames is taken again (Retake.h).
#include "Retake.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configRoot;
    if (!configRoot.isValid())
        return 2;
    setenv("XDG_CONFIG_HOME", configRoot.path().toLocal8Bit().constData(), 1);
    setenv("IXO_TEST_RUN", "1", 1);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return Retake::RunAllTests(args);
}
