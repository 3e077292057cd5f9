// Adding typed names to the dictionaries, with the messages the editor shows on the way.
#include "DictionaryAdd.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/Dialogs.h"

#include <functional>
#include "Platform/messages/EditorMessages.h"

namespace {

// A refusal asks nothing: its one button is ОК.
void errorBox(const QString &text)
{
    Platform::showMessage(text, ProgramName, Platform::MsgIcon::Error, {Platform::MsgButton::Ok},
                          Platform::MsgButton::Ok);
}

// Compares whole strings without regard to case: "Flour" equals "FLOUR", but not "Flour 1". The
// callers trim the typed text first.
bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether any row of the whole list (its filter switched off meanwhile) matches.
bool anyRow(DataSet &ds, const std::function<bool(DataSet &)> &matches)
{
    // The caller's filter state is remembered and put back after the scan. The filter has to be
    // off meanwhile, or a match hidden by it would be missed and added a second time.
    const bool filtered = ds.Filtered();
    ds.SetFiltered(false);
    bool found = false;
    // Next still runs once after a match, before the condition ends the loop, so the cursor stops
    // one row past the match. Callers use the result alone, not the position.
    for (ds.First(); !ds.Eof() && !found; ds.Next())
        found = matches(ds);
    ds.SetFiltered(filtered);
    return found;
}

// Asks first and writes after a Yes; a different answer leaves the data set untouched. The callers
// run their checks before this, so the question concerns a name that can be added.
DictionaryAddResult confirmAndAdd(DataSet &ds, const QString &question, const std::function<void(DataSet &)> &fill)
{
    if (Platform::showMessage(question, ProgramName, Platform::MsgIcon::Question,
                              {Platform::MsgButton::Yes, Platform::MsgButton::No}, Platform::MsgButton::No) !=
        Platform::MsgButton::Yes)
        return DictionaryAddResult::Declined;
    // The order matters: Append opens the new record, fill sets its fields while it is being
    // edited, and Post stores it. MergeChangeLog comes last because it works on posted changes.
    ds.Append();
    fill(ds);
    ds.Post();
    ds.MergeChangeLog();
    return DictionaryAddResult::Added;
}

} // namespace

DictionaryAddResult AddPartyToDictionary(DataSet &cdsC, int part, const QString &nf1, const QString &nf2)
{
    // The trimmed texts are used for the check, the question and the stored record, so outer
    // spaces cannot make a second entry of the same name.
    const QString first = nf1.trimmed();
    const QString second = nf2.trimmed();
    // Refused only when both names are empty; a party with just one of the two is accepted.
    if (first.isEmpty() && second.isEmpty()) {
        errorBox(GetCaption(msgNothingTyped));
        return DictionaryAddResult::NothingTyped;
    }
    // All three values must match. The same pair of names may therefore stand once in part 1 and
    // once in part 2.
    if (anyRow(cdsC, [&](DataSet &ds) {
            return ds.FieldByName(QStringLiteral("part")).AsInteger() == part &&
                   same(ds.FieldByName(QStringLiteral("Nf1")).AsWideString(), first) &&
                   same(ds.FieldByName(QStringLiteral("Nf2")).AsWideString(), second);
        })) {
        errorBox(GetCaption(msgAlreadyThere));
        return DictionaryAddResult::AlreadyThere;
    }
    return confirmAndAdd(cdsC, GetCaptionFmt(msgAddParty, {first, second}), [&](DataSet &ds) {
        ds.FieldByName(QStringLiteral("Nf1")).SetAsWideString(first);
        ds.FieldByName(QStringLiteral("Nf2")).SetAsWideString(second);
        ds.FieldByName(QStringLiteral("part")).SetAsInteger(part);
    });
}

DictionaryAddResult AddGoodsToDictionary(DataSet &cdsB, const QString &name)
{
    const QString text = name.trimmed();
    if (text.isEmpty()) {
        errorBox(GetCaption(msgNoText));
        return DictionaryAddResult::NothingTyped;
    }
    // Goods have no part, so the name alone decides whether the entry exists.
    if (anyRow(cdsB, [&](DataSet &ds) { return same(ds.FieldByName(QStringLiteral("ru")).AsWideString(), text); })) {
        errorBox(GetCaption(msgAlreadyThere));
        return DictionaryAddResult::AlreadyThere;
    }
    return confirmAndAdd(cdsB, GetCaptionFmt(msgAddGoods, {text}),
                         [&](DataSet &ds) { ds.FieldByName(QStringLiteral("ru")).SetAsWideString(text); });
}

DictionaryAddResult AddUnitToDictionary(DataSet &cdsE, const QString &name)
{
    const QString text = name.trimmed();
    if (text.isEmpty()) {
        errorBox(GetCaption(msgNoText));
        return DictionaryAddResult::NothingTyped;
    }
    // Rows of another part are passed over: a text found there does not stop it from being added
    // as part 1.
    if (anyRow(cdsE, [&](DataSet &ds) {
            return ds.FieldByName(QStringLiteral("part")).AsInteger() == 1 &&
                   same(ds.FieldByName(QStringLiteral("ru")).AsString(), text);
        })) {
        errorBox(GetCaption(msgAlreadyThere));
        return DictionaryAddResult::AlreadyThere;
    }
    return confirmAndAdd(cdsE, GetCaptionFmt(msgAddUnit, {text}), [&](DataSet &ds) {
        // The new row gets the part that the check above looks for, so a second attempt finds it.
        ds.FieldByName(QStringLiteral("part")).SetAsInteger(1);
        ds.FieldByName(QStringLiteral("ru")).SetAsString(text);
    });
}
