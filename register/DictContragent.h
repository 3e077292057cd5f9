// The counterparty pick list ("Контрагенты") over the data module's counterparties: part 1
// (consignors and exporters) or part 2 (consignees and importers), for picking or, editable,
// for keeping the list. Made by each caller for one call; its layout kept in the layout file.
#pragma once
#include "register/Dict.h"

struct DictionaryFilter;

class TfContragent : public TDictForm
{
    Q_OBJECT
public:
    // filter: the counterparty list's filter, which the data module applies.
    TfContragent(DataSet &counterparties, DictionaryFilter &filter, QWidget *parent = nullptr);
    ~TfContragent() override;

    // True after OK: the chosen record current (Nf1, Nf2 read by the caller), SelectedText the
    // selected column's text (empty for a null value).
    bool Execute(bool editable, int part);
    QString SelectedText;

    void FilterTextChanged(const QString &text) override;

private:
    DataSet &m_cds;
    DictionaryFilter &m_filter;
};
