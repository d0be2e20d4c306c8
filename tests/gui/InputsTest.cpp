/*
 * Checks two frequency entry fields, one that reformats text set by code and one that also steps
 * to neighbouring frequencies on Up and Down. The stepping tests set the neighbour fields by hand,
 * send key presses and compare text, cursor position and the count of editingFinished signals. A
 * plain QLineEdit given the same text and keys serves as the reference for ordinary key handling.
 */
#include "gui/Inputs.hpp"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(FrequencyInputWidget, ProgrammaticTextIsFormatted) {
    FrequencyInputWidget input("typed");
    EXPECT_EQ(input.text(), "typed");
    // -1 stands for no neighbour, so a new field has nothing to step to.
    EXPECT_EQ(input.nextFrequency, -1);
    EXPECT_EQ(input.previousFrequency, -1);

    // Ten significant digits are kept: 14123456789 has eleven, so its last digits 789 round to 79.
    // Text that is not a number passes through unchanged.
    const std::pair<QString, QString> texts[] = {
        {"14074000", "14.074MHz"},
        {"14.0740MHz", "14.074MHz"},
        {"123456789", "123.456789MHz"},
        {"0", "0Hz"},
        {"-1", "- Hz"},
        {"14123456789", "14.12345679GHz"},
        {"not a number", "not a number"},
    };
    for (const auto& [text, shown] : texts) {
        input.setText(text);
        EXPECT_EQ(input.text(), shown) << text.toStdString();
    }
    input.setText(int64_t{14074000});
    EXPECT_EQ(input.text(), "14.074MHz");
    input.setText(-1);
    EXPECT_EQ(input.text(), "- Hz");
}

TEST(FrequencyInputWidget, TypingIsNotReformatted) {
    FrequencyInputWidget input;
    QTest::keyClicks(&input, "10m");
    EXPECT_EQ(input.text(), "10m");
}

struct KeyResult {
    QString text;
    int cursor;
    bool accepted;
};

// The event lives on the stack and sendEvent delivers it synchronously, so its accepted flag can
// still be read after the widget has handled it.
KeyResult press(QLineEdit& edit, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&edit, &event);
    return {edit.text(), edit.cursorPosition(), event.isAccepted()};
}

TEST(MarkerFrequencyInputWidget, UpAndDownStepToNeighbours) {
    MarkerFrequencyInputWidget input;
    QSignalSpy finished(&input, &QLineEdit::editingFinished);
    input.setText(int64_t{14074000});
    input.nextFrequency = 14075000;
    input.previousFrequency = 14073000;

    const KeyResult up = press(input, Qt::Key_Up);
    EXPECT_TRUE(up.accepted);
    EXPECT_EQ(up.text, "14.075MHz");
    EXPECT_EQ(finished.count(), 1);

    // previousFrequency is still 14073000, so Down goes there and not back to 14.074MHz.
    QTest::keyClick(&input, Qt::Key_Down);
    EXPECT_EQ(input.text(), "14.073MHz");
    EXPECT_EQ(finished.count(), 2);
}

TEST(MarkerFrequencyInputWidget, WithoutNeighbourKeysBehaveAsInALineEdit) {
    MarkerFrequencyInputWidget input;
    QLineEdit plain;
    QSignalSpy finished(&input, &QLineEdit::editingFinished);
    input.setText(int64_t{14074000});
    plain.setText(input.text());
    input.setCursorPosition(3);
    plain.setCursorPosition(3);
    input.previousFrequency = 14073000; // a neighbour below only: Up is ordinary

    // Up comes twice, to be compared with the cursor first inside the text and then at its end.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Up}) {
        const KeyResult mine = press(input, key);
        const KeyResult reference = press(plain, key);
        EXPECT_EQ(mine.text, reference.text) << key;
        EXPECT_EQ(mine.cursor, reference.cursor) << key;
        EXPECT_EQ(mine.accepted, reference.accepted) << key;
    }
    input.previousFrequency = -1;
    input.nextFrequency = 14075000; // and the other way round for Down
    input.setCursorPosition(2);
    plain.setCursorPosition(2);
    const KeyResult mine = press(input, Qt::Key_Down);
    const KeyResult reference = press(plain, Qt::Key_Down);
    EXPECT_EQ(mine.text, reference.text);
    EXPECT_EQ(mine.cursor, reference.cursor);
    EXPECT_EQ(finished.count(), 0);

    // Editing keys still edit while neighbours are set.
    input.previousFrequency = 14073000;
    input.end(false);
    // Backspace leaves "14.074MH" and the typed z restores the text, so both edits must have taken
    // effect.
    QTest::keyClick(&input, Qt::Key_Backspace);
    QTest::keyClicks(&input, "z");
    EXPECT_EQ(input.text(), "14.074MHz");
    EXPECT_EQ(finished.count(), 0);
}

} // namespace
