#!/usr/bin/python3
"""Reads an office document with Debian's OOXML readers (python3-docx, python3-openpyxl) and
prints what the tests compare as JSON: the tables of a .docx (the text of every w:tc of every
row) with its page breaks, or the cells (with their formats and
types), row heights, page setup and merged ranges of an .xlsx's first sheet."""
import datetime
import json
import sys


def read_docx(path):
    import docx
    from docx.table import _Cell
    doc = docx.Document(path)
    tables = []
    for t in doc.tables:
        tables.append([[_Cell(tc, t).text for tc in tr.tc_lst] for tr in t._tbl.tr_lst])
    breaks = sum(1 for br in doc.element.body.iter(docx.oxml.ns.qn('w:br'))
                 if br.get(docx.oxml.ns.qn('w:type')) == 'page')
    s = doc.sections[-1]
    margins = [round(m.cm, 2) for m in (s.top_margin, s.bottom_margin, s.left_margin, s.right_margin)]
    return {'tables': tables, 'pageBreaks': breaks, 'margins': margins}


def read_xlsx(path):
    import openpyxl
    ws = openpyxl.load_workbook(path).worksheets[0]
    cells, formats, types = {}, {}, {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, (datetime.date, datetime.datetime)):
                v = v.strftime('%d.%m.%Y')
            cells[c.coordinate] = v if isinstance(v, str) else str(v)
            formats[c.coordinate] = c.number_format
            types[c.coordinate] = 'number' if isinstance(c.value, (int, float)) else 'text'
    # Rows with a height of their own (the reader's customHeight), in points.
    heights = {str(n): d.height for n, d in ws.row_dimensions.items() if d.customHeight and d.height is not None}
    setup = {'orientation': ws.page_setup.orientation, 'fitToPage': bool(ws.sheet_properties.pageSetUpPr
                                                                       and ws.sheet_properties.pageSetUpPr.fitToPage),
             'fitToWidth': ws.page_setup.fitToWidth, 'fitToHeight': ws.page_setup.fitToHeight}
    return {'cells': cells, 'formats': formats, 'types': types, 'heights': heights, 'pageSetup': setup,
            'merged': sorted(str(r) for r in ws.merged_cells.ranges)}


def main():
    path = sys.argv[1]
    out = read_docx(path) if path.endswith('.docx') else read_xlsx(path)
    json.dump(out, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == '__main__':
    sys.exit(main())
