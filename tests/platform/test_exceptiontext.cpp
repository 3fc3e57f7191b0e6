// What a user reads of an exception that reached the event loop or ended a worker: the program's own
// texts as they are, never the library's name for running out of memory.
#include "platform/Ixoapplication.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

TEST(ExceptionText, OwnTextsStandAndMemoryIsSaidInWords)
{
    EXPECT_EQ(TIxoApplication::ExceptionText(std::make_exception_ptr(std::runtime_error("Unable to load: glyphlib.dll"))),
              QStringLiteral("Unable to load: glyphlib.dll"));
    for (const std::exception_ptr &e : {std::make_exception_ptr(std::bad_alloc()),
                                        std::make_exception_ptr(std::bad_array_new_length())}) {
        const QString text = TIxoApplication::ExceptionText(e);
        EXPECT_EQ(text, QStringLiteral("There is not enough memory to complete the operation."));
    }
    EXPECT_EQ(TIxoApplication::ExceptionText(std::make_exception_ptr(42)), QStringLiteral("Unknown exception"));
    EXPECT_TRUE(TIxoApplication::ExceptionText(nullptr).isEmpty());
}

} // namespace
