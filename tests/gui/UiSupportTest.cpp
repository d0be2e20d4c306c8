// The wait cursor shown while the user-interface thread waits on the instrument.
#include "gui/UiSupport.hpp"

#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(WaitCursor, RestoresTheCursorOnEveryWayOut) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        WaitCursor outer;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        { WaitCursor inner; }
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "the outer wait goes on";
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A failed exchange leaves by an exception.
    EXPECT_THROW(
        {
            WaitCursor waiting;
            throw std::runtime_error("no reply");
        },
        std::runtime_error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
