// The data-aware memo: what typing stores in a blob (wide, 8-bit, empty as null), the record
// followed as the cursor moves, Escape bringing the stored text back, the long text not shown
// until asked for.
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/BlobText.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Types the text key by key as a keyboard with its letters does (QTest's typing knows only ASCII).
void typeText(QWidget *widget, const QString &text)
{
    // An empty text sends no key at all, which is what the "only visited" pass below relies on.
    // With Qt::Key_unknown as the key, only the event's text tells the memo what was typed.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The dataset is declared before the memo, so the memo is destroyed first and its link does not
// outlive the records it points to.
struct Memo : ::testing::Test
{
    // The bytes of "raw" are read and written as TypeBlob says; "wide" carries its own subtype,
    // which wins over TypeBlob.
    DataSet ds{{FieldDef(QStringLiteral("raw"), FieldType::Blob), FieldDef::blob(QStringLiteral("wide"), BlobSubtype::WideText)}};
    TbnTntDBMemo memo;
    void SetUp() override
    {
        ds.CreateDataSet();
        ds.AppendRecord({Platform::wideToBlob(QStringLiteral("первая")), QVariant()});
        ds.AppendRecord({Platform::wideToBlob(QStringLiteral("вторая")), QVariant()});
        // Tests start on the record "первая", with "вторая" after it.
        ds.First();
        memo.SetDataSource(&ds);
        memo.SetDataField(QStringLiteral("raw"));
        // TypeBlob is a plain field and assigning it refreshes nothing, so DataChange() must
        // follow for the memo to read the blob again as wide text.
        memo.TypeBlob = edsWideString;
        memo.DataChange();
    }
};

TEST_F(Memo, TypingStoresTheTextAsTheBlobTypeSays)
{
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("первая"));
    // Text set from outside counts as the user's: m_showing is false, so textEdited() puts the
    // dataset into edit state and writes the field. That is why Post() has something to post.
    memo.setPlainText(QStringLiteral("Ω and ж"));
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("raw")).AsBytes(), Platform::wideToBlob(QStringLiteral("Ω and ж")));

    memo.TypeBlob = edsString;
    // Setting the same text again still emits textChanged, so it is written anew, now as 8-bit
    // text. Ω has no place in CP1251 and becomes "?", while ж is kept. setPlainText() passes by
    // the key, input method and paste handlers, which would refuse the Ω.
    memo.setPlainText(QStringLiteral("Ω and ж"));
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("raw")).AsBytes(), Platform::toCp1251(QStringLiteral("? and ж")));
}

TEST_F(Memo, ClearingAWideTextStoresNull)
{
    // An emptied memo must leave the field null, so that it reads like a field that was not filled
    // in, as "wide" is after SetUp().
    memo.setPlainText(QString());
    ds.Post();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("raw")).IsNull());
}

TEST_F(Memo, FollowsTheCurrentRecordAndEscapeRestoresTheStoredText)
{
    ds.Next();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("вторая"));
    // The memo itself opens this edit from Browse, so m_ownEdit becomes true and Escape may cancel
    // the whole edit. The state checks on both sides of the key press show that.
    memo.setPlainText(QStringLiteral("не то"));
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    QTest::keyClick(&memo, Qt::Key_Escape);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("вторая"));
    EXPECT_EQ(ds.State(), DataSetState::Browse);
}

// Escape takes back only the memo's own typing: another field's edit, and a new record, stay.
TEST_F(Memo, EscapeKeepsTheRecordsOtherEdits)
{
    // This handle is taken before the record is edited and read afterwards, so it has to give the
    // field's present value, not a copy from this moment.
    const Field other = ds.FieldByName(QStringLiteral("wide"));
    for (const bool inserting : {false, true}) {
        SCOPED_TRACE(inserting ? "new record" : "edited record");
        ds.First();
        // The edit or insert is begun here and not by the memo, so textEdited() does not find
        // Browse and m_ownEdit stays false. Escape then writes back m_stored without calling
        // Cancel().
        inserting ? ds.Insert() : ds.Edit();
        const QString before = memo.toPlainText();
        ds.FieldByName(QStringLiteral("wide")).SetAsBytes(Platform::wideToBlob(QStringLiteral("другое поле")));
        memo.setPlainText(QStringLiteral("набрано"));
        QTest::keyClick(&memo, Qt::Key_Escape);
        EXPECT_EQ(memo.toPlainText(), before);
        EXPECT_EQ(ds.State(), inserting ? DataSetState::Insert : DataSetState::Edit);
        EXPECT_EQ(Platform::blobToWide(other.AsBytes()), QStringLiteral("другое поле"));
        // The memo's display was compared above; this reads the field itself, as a revert that
        // only changed the display would still post "набрано".
        EXPECT_EQ(GetFieldWideTyped(ds.FieldByName(QStringLiteral("raw")), edsWideString), before);
        ds.Post();
    }
    // Two records come from SetUp() and one from the inserting pass; the edited pass adds none.
    EXPECT_EQ(ds.RecordCount(), 3);
    // After a post, Escape brings back what was posted.
    ds.First();
    // Post() runs the memo's afterPost handler, which moves m_stored on to "сохранено". Without it
    // the later Escape would go back to the text from before this edit.
    memo.setPlainText(QStringLiteral("сохранено"));
    ds.Post();
    memo.setPlainText(QStringLiteral("лишнее"));
    QTest::keyClick(&memo, Qt::Key_Escape);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("сохранено"));
}

// Escape brings the box back as it was entered: what was typed on an earlier visit stays, whether
// the record was edited elsewhere in between or not. Driven as a clerk does: clicks and keys.
TEST_F(Memo, EscapeBringsBackTheTextAsTheBoxWasEntered)
{
    // Both passes must end alike, but m_ownEdit is cleared in different ways: typing in the other
    // box changes another field, while a mere visit leaves it to focusInEvent() when the first box
    // is entered again.
    for (const bool otherBoxTyped : {true, false}) {
        SCOPED_TRACE(otherBoxTyped ? "another box typed in between" : "another box only visited");
        ds.First();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The window owns both boxes and is local to the pass, so they are gone before the next
        // pass builds new ones on the same dataset.
        auto *description = new TbnTntDBMemo(&window);
        auto *quantity = new TbnTntDBMemo(&window);
        layout->addWidget(description);
        layout->addWidget(quantity);
        for (const auto &[box, field] : {std::pair{description, "raw"}, std::pair{quantity, "wide"}}) {
            box->TypeBlob = edsWideString;
            box->SetDataSource(&ds);
            box->SetDataField(QString::fromLatin1(field));
        }
        window.show();
        // Keyboard focus goes to a widget of the active window, and focusInEvent() is what the
        // test is about.
        QApplication::setActiveWindow(&window);
        const auto typeInto = [](TbnTntDBMemo *box, const QString &text) {
            // The click goes to the viewport, the part of a scroll area that receives the mouse. A
            // failed ASSERT below leaves only this lambda, not the test. Ctrl+End then makes the
            // typing append wherever the click put the cursor.
            QTest::mouseClick(box->viewport(), Qt::LeftButton);
            ASSERT_TRUE(box->hasFocus());
            QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
            typeText(box, text);
        };
        typeInto(description, QStringLiteral(" чай"));
        typeInto(quantity, otherBoxTyped ? QStringLiteral("1") : QString());
        // Entering the box a second time stores "первая чай" in m_stored, so Escape takes off "
        // чёрный" but not " чай". The record stays in Edit because it still holds the earlier
        // typing.
        typeInto(description, QStringLiteral(" чёрный"));
        EXPECT_EQ(description->toPlainText(), QStringLiteral("первая чай чёрный"));
        QTest::keyClick(description, Qt::Key_Escape);
        EXPECT_EQ(description->toPlainText(), QStringLiteral("первая чай"));
        EXPECT_EQ(ds.State(), DataSetState::Edit);
        ds.Post();
        EXPECT_EQ(GetFieldWideTyped(ds.FieldByName(QStringLiteral("raw")), edsWideString), QStringLiteral("первая чай"));
        EXPECT_EQ(GetFieldWideTyped(ds.FieldByName(QStringLiteral("wide")), edsWideString),
                  otherBoxTyped ? QStringLiteral("1") : QString());
        // Puts both fields back for the next pass, which again expects to start from "первая" and
        // an empty "wide".
        ds.Edit();
        ds.FieldByName(QStringLiteral("raw")).SetAsBytes(Platform::wideToBlob(QStringLiteral("первая")));
        ds.FieldByName(QStringLiteral("wide")).Clear();
        ds.Post();
    }
}

// A typed character the field keeps only as "?" is refused, also from an input method; what it can
// hold is typed.
TEST_F(Memo, ACharacterAnEightBitFieldCannotHoldIsRefusedAsItIsTyped)
{
    // CP1251 has ж and € but neither ñ nor Ω, so the first two cases are refused. The last shows
    // that ñ is fine once the field is written as wide text.
    const struct
    {
        TbnTntTypeBlob type;
        const char *typed;
        bool kept;
    } cases[] = {
        {edsString, "ñ", false}, {edsString, "Ω", false}, {edsString, "ж", true},
        {edsString, "€", true},  {edsWideString, "ñ", true},
    };
    // From the keyboard, and as an input method's committed text (which would else be stored as
    // "?" without a word).
    for (const bool inputMethod : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(inputMethod ? "input method: " : "key: ") + c.typed);
            memo.TypeBlob = c.type;
            memo.DataChange();
            memo.moveCursor(QTextCursor::End);
            // The expected text is built on what the memo shows now, so it does not matter how the
            // stored bytes read under this case's type.
            const QString before = memo.toPlainText();
            if (inputMethod) {
                QInputMethodEvent commit;
                commit.setCommitString(QString::fromUtf8(c.typed));
                QApplication::sendEvent(&memo, &commit);
            } else {
                // The key code is 0 because the refusal looks at the event's text, not at its key.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(c.typed));
                QApplication::sendEvent(&memo, &press);
            }
            EXPECT_EQ(memo.toPlainText(), c.kept ? before + QString::fromUtf8(c.typed) : before);
            // A kept character has opened an edit and a refused one has not. Cancelling gives the
            // next case the same stored bytes to start from.
            if (ds.State() != DataSetState::Browse)
                ds.Cancel();
        }
}

// A pasted text is held to the same rule, whole: refused with its misfits named, never stored
// with "?" in their place.
TEST_F(Memo, APastedTextAnEightBitFieldCannotHoldIsRefusedAndTold)
{
    // Must exist before the first paste: it collects the messages the memo shows, and the test
    // counts them.
    Platform::ScriptedDialogs dialogs;
    const struct
    {
        TbnTntTypeBlob type;
        QString pasted;
        bool kept;
    } cases[] = {
        {edsString, QStringLiteral("España Ω"), false},
        {edsString, QStringLiteral("Испания €"), true},
        {edsWideString, QStringLiteral("España Ω"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        memo.TypeBlob = c.type;
        memo.DataChange();
        memo.moveCursor(QTextCursor::End);
        const QString before = memo.toPlainText();
        // Kept to show that a refusal leaves the field's bytes alone, not just the memo's text.
        const QByteArray stored = ds.FieldByName(QStringLiteral("raw")).AsBytes();
        const qsizetype told = dialogs.messages().size();
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(memo.toPlainText(), c.kept ? before + c.pasted : before);
        if (c.kept) {
            EXPECT_EQ(dialogs.messages().size(), told);
        } else {
            // An ASSERT, since back() on the next line needs at least one message.
            ASSERT_EQ(dialogs.messages().size(), told + 1);
            // Only the misfits are named, in the order they occur: "España Ω" gives "ñΩ". The
            // field has no display label here, so its name stands in the text.
            EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("В поле «raw» нельзя сохранить символы «ñΩ»: замените их."));
            EXPECT_EQ(ds.FieldByName(QStringLiteral("raw")).AsBytes(), stored);
        }
        if (ds.State() != DataSetState::Browse)
            ds.Cancel();
    }
}

// A text that is no value of its field is refused with what the field needs, in Russian as
// it is spoken.
TEST(FieldEdit, ARefusalSaysWhatTheFieldNeeds)
{
    // "завтра" is no value for any of these types, so one input serves all the cases.
    const struct
    {
        FieldType type;
        QString needed;
    } cases[] = {
        {FieldType::Date, QStringLiteral("нужна дата вида ДД.ММ.ГГГГ")},
        {FieldType::DateTime, QStringLiteral("нужны дата и время вида ДД.ММ.ГГГГ чч:мм:сс")},
        {FieldType::Integer, QStringLiteral("нужно целое число от -2147483648 до 2147483647")},
        {FieldType::Float, QStringLiteral("нужно число")},
    };
    for (const auto &c : cases) {
        FieldDef def(QStringLiteral("f"), c.type);
        def.displayLabel = QStringLiteral("Поле");
        DataSet ds{{def}};
        ds.CreateDataSet();
        // The write needs a record in insert or edit state; otherwise the refusal could come from
        // the state and not from the value.
        ds.Append();
        SCOPED_TRACE(c.needed.toStdString());
        try {
            SetFieldWideEdit(ds.Fields(0), QStringLiteral("завтра"));
            ADD_FAILURE() << "taken";
        } catch (const EDataSetError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Значение «завтра» не подходит для поля «Поле»: %1.").arg(c.needed));
        }
    }
}

TEST_F(Memo, ALongTextWaitsForEnterWhenNotAutoDisplayed)
{
    // Turning the option off does not hide a text already loaded; DataChange() has to show the
    // record again before "(raw)" appears.
    memo.SetAutoDisplay(false);
    memo.DataChange();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("(raw)"));
    EXPECT_TRUE(memo.isReadOnly());
    // While nothing is loaded, keyPressEvent() swallows keys other than Return and Enter. Those
    // two load the text and are used up by it, so no line break gets in.
    QTest::keyClick(&memo, Qt::Key_A);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("(raw)"));
    QTest::keyClick(&memo, Qt::Key_Return);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("первая"));
    EXPECT_FALSE(memo.isReadOnly());
}

TEST_F(Memo, AWideTextBlobIsWideWhateverTheType)
{
    memo.SetDataField(QStringLiteral("wide"));
    // As 8-bit text the Ω would be stored as "?"; getting it back whole proves that the field's
    // subtype decides.
    memo.TypeBlob = edsString;
    memo.setPlainText(QStringLiteral("Ω"));
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("wide")).AsBytes(), Platform::wideToBlob(QStringLiteral("Ω")));
}

} // namespace

namespace {

TEST_F(Memo, LineBreaksReachTheFieldAsCrLf)
{
    memo.setPlainText(QStringLiteral("a\nb"));
    // Read before Post(): the edited record already holds the text, with the editor's "\n" turned
    // into CR LF by Text().
    EXPECT_EQ(Platform::blobToWide(ds.FieldByName(QStringLiteral("raw")).AsBytes()), QStringLiteral("a\r\nb"));
    ds.Post();
    // Leaving the record and coming back makes the memo load the text from the field, so the check
    // below also shows that the CR is neither lost nor doubled on the way round.
    ds.Next();
    ds.First();
    EXPECT_EQ(memo.Text(), QStringLiteral("a\r\nb"));
}

} // namespace
