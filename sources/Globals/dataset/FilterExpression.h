// The expression filter of a dataset ("part=1", "alpha<>'UZ'", "Nf1 like '%ООО%' and part=2"):
// parsed once when set, bound to the field list before each filtering pass.
#pragma once

#include "Globals/dataset/DataSet.h"

#include <memory>
#include <vector>

struct DataSetFilterNode;

class DataSetFilterExpression
{
public:
    // Raises EDataSetError on a syntax error. An empty or blank text gives nullptr.
    static std::shared_ptr<DataSetFilterExpression> parse(const QString &text);
    ~DataSetFilterExpression();

    // Resolves field names (raises "Поле 'x' не найдено") and converts the constants to the
    // types of the fields they are compared with.
    void bind(const std::vector<FieldDef> &defs, bool caseInsensitive);
    bool evaluate(const DataSetRow &row) const;

private:
    DataSetFilterExpression() = default;
    std::unique_ptr<DataSetFilterNode> m_root;
    const std::vector<FieldDef> *m_defs = nullptr;
    Qt::CaseSensitivity m_cs = Qt::CaseSensitive;
};
