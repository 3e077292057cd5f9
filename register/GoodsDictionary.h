// The goods pick list ("Товары") over the data module's goods names (one wide-text blob "ru"):
// type-ahead on the beginning of the name, a filter box for any part of it, its layout kept in
// the form-layout file. Made by each caller for one call.
#pragma once
#include "register/Dict.h"

struct DictionaryFilter;

class TfGoodsDictionary : public TDictForm
{
    Q_OBJECT
public:
    // filter: the goods list's filter, which the data module applies.
    TfGoodsDictionary(DataSet &goods, DictionaryFilter &filter, QWidget *parent = nullptr);
    ~TfGoodsDictionary() override;

    // Starts on the first name that begins with text (the first record when none or empty);
    // true after OK, with SelectedText the chosen name.
    bool Execute(const QString &text);
    QString SelectedText;

    void FilterTextChanged(const QString &text) override;

private:
    DataSet &m_goods;
    DictionaryFilter &m_filter;
};
