#!/usr/bin/env python3
"""Writes the office templates of the exports into resources/data (run from the source tree
after changing them; the written files are kept in the repository)."""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'data')
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
CM = 567  # twips per centimetre (rounded)
PAGE_WIDTH = 10262  # A4 less 1.45 cm margins on both sides, in twips


def write_zip(path, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode('utf-8'))


# ---- Word page templates -------------------------------------------------------------------

def cell(width, text='', caption=False, span=1):
    size = '<w:sz w:val="14"/><w:szCs w:val="14"/>' if caption else ''
    rpr = f'<w:rPr>{size}</w:rPr>' if size else ''
    run = f'<w:r>{rpr}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>' if text else ''
    grid = f'<w:gridSpan w:val="{span}"/>' if span > 1 else ''
    return (f'<w:tc><w:tcPr><w:tcW w:w="{width}" w:type="dxa"/>{grid}</w:tcPr>'
            f'<w:p><w:pPr>{rpr}</w:pPr>{run}</w:p></w:tc>')


def row(cells, height=None, rule='exact'):
    pr = f'<w:trPr><w:trHeight w:val="{height}" w:hRule="{rule}"/></w:trPr>' if height else ''
    return f'<w:tr>{pr}{"".join(cells)}</w:tr>'


GOODS = [700, 1700, 3900, 1200, 1400, 1362]  # sum = PAGE_WIDTH
GRID = [700, 1700, 1731, 2169, 1200, 1400, 1362]  # column edges of both layouts
HALF_LEFT = 700 + 1700 + 1731   # left boxes: goods columns 1-2 and part of 3
HALF_RIGHT = PAGE_WIDTH - HALF_LEFT
GOODS_CAPTIONS = ['6. № п/п', '7. Количество мест и вид упаковки', '8. Описание товара',
                  '9. Критерий происхождения', '10. Количество товара', '11. Номер и дата счёта-фактуры']


def goods_rows():
    spans = [1, 1, 2, 1, 1, 1]
    caps = ''.join(cell(w, t, caption=True, span=s) for w, t, s in zip(GOODS, GOODS_CAPTIONS, spans))
    empty = ''.join(cell(w, span=s) for w, s in zip(GOODS, spans))
    return [row([caps], int(0.9 * CM), 'atLeast'), row([empty])]


def halves(left, right, height=None, caption=False):
    return row([cell(HALF_LEFT, left, caption, span=3), cell(HALF_RIGHT, right, caption, span=4)], height)


def footer_rows():
    return [halves('12. Удостоверение', '13. Декларация заявителя', int(0.5 * CM), caption=True),
            halves('', '', int(1.5 * CM)), halves('', '', int(1.5 * CM)), halves('', '', int(1.0 * CM))]


def table(rows):
    grid = ''.join(f'<w:gridCol w:w="{w}"/>' for w in GRID)
    borders = ''.join(f'<w:{s} w:val="single" w:sz="4" w:space="0" w:color="000000"/>'
                      for s in ('top', 'left', 'bottom', 'right', 'insideH', 'insideV'))
    pr = (f'<w:tblPr><w:tblW w:w="{PAGE_WIDTH}" w:type="dxa"/><w:tblBorders>{borders}</w:tblBorders>'
          '<w:tblLayout w:type="fixed"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="57" w:type="dxa"/>'
          '<w:bottom w:w="0" w:type="dxa"/><w:right w:w="57" w:type="dxa"/></w:tblCellMar></w:tblPr>')
    return f'<w:tbl>{pr}<w:tblGrid>{grid}</w:tblGrid>{"".join(rows)}</w:tbl>'


def first_page():
    rows = [row([cell(HALF_LEFT, 'Сертификат о происхождении товара формы QZ-7', span=3),
                 cell(GRID[3], 'Регистрационный №'), cell(HALF_RIGHT - GRID[3], span=3)], int(0.8 * CM)),
            halves('', '', int(2.6 * CM)),
            halves('2. Грузополучатель/импортёр', '4. Выдан в / для представления в', int(0.5 * CM), caption=True),
            halves('', '', int(2.6 * CM)),
            halves('3. Средства транспорта и маршрут', '5. Для служебных отметок', int(0.5 * CM), caption=True),
            halves('', '', int(2.6 * CM))]
    return table(rows + goods_rows() + footer_rows())


def next_page():
    rows = [halves('Лист продолжения сертификата формы QZ-7 №', '', int(0.8 * CM)),
            halves('Продолжение граф 6-11', '', int(0.5 * CM), caption=True)]
    return table(rows + goods_rows() + footer_rows())


def document(body):
    sect = (f'<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="{CM}" w:right="822" w:bottom="{CM}" '
            'w:left="822" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>')
    tail = '<w:p><w:pPr><w:spacing w:after="0" w:line="20" w:lineRule="exact"/></w:pPr></w:p>'
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>{body}{tail}{sect}'
            '</w:body></w:document>')


STYLES = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:styles {W}><w:docDefaults><w:rPrDefault><w:rPr>'
          '<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman" w:eastAsia="Times New Roman"/>'
          '<w:sz w:val="20"/><w:szCs w:val="20"/><w:lang w:val="ru-RU"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>'
          '<w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style></w:styles>')


def write_docx(name, body):
    write_zip(os.path.join(OUT, name), [
        ('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
         '<Override PartName="/word/styles.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>'),
        ('_rels/.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
         'officeDocument" Target="word/document.xml"/></Relationships>'),
        ('word/_rels/document.xml.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
         'Target="styles.xml"/></Relationships>'),
        ('word/document.xml', document(body)),
        ('word/styles.xml', STYLES)])


# ---- Excel list template ---------------------------------------------------------------------

def xcell(ref, text=None, style=0):
    s = f' s="{style}"' if style else ''
    if text is None:
        return f'<c r="{ref}"{s}/>'
    return f'<c r="{ref}"{s} t="inlineStr"><is><t xml:space="preserve">{escape(text)}</t></is></c>'


LIST_HEADERS = ['Регистрационный номер', 'Бланк', 'Дата', 'Грузоотправитель/экспортёр', 'Грузополучатель/импортёр',
                'Страна', 'Товар', 'Отметки', 'Эксперт', 'Статус']


# A printed sheet: one landscape A4 page wide, as many pages down as the rows need.
LANDSCAPE_ONE_PAGE_WIDE = ('<pageMargins left="0.4" right="0.4" top="0.6" bottom="0.6" header="0.3" footer="0.3"/>'
                           '<pageSetup paperSize="9" orientation="landscape" fitToWidth="1" fitToHeight="0"/>')


def worksheet(dimension, rows, widths=(), extra='', fit_to_page=False, every_width=None):
    """widths: one per column from A; every_width: one width for every column of the sheet."""
    colxml = ''.join(f'<col min="{i + 1}" max="{i + 1}" width="{w}" customWidth="1"/>' for i, w in enumerate(widths))
    if every_width:
        colxml = f'<col min="1" max="16384" width="{every_width}" customWidth="1"/>'
    cols = f'<cols>{colxml}</cols>' if colxml else ''
    sheet_pr = '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>' if fit_to_page else ''
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            f'{sheet_pr}<dimension ref="{dimension}"/>{cols}<sheetData>{"".join(rows)}</sheetData>{extra}</worksheet>')


def sheet():
    cols = 'ABCDEFGHIJ'
    rows = [
        f'<row r="1">{xcell("A1", "", 4)}</row>',
        f'<row r="2">{xcell("A2", "Список сертификатов формы QZ-7", 4)}</row>',
        f'<row r="3">{xcell("D3", "АРМ", 0)}{xcell("E3", None, 0)}</row>',
        f'<row r="4">{xcell("H4", "Дата", 0)}{xcell("I4", None, 3)}</row>',
        '<row r="6" ht="27" customHeight="1">' + ''.join(xcell(f'{c}6', t, 1) for c, t in zip(cols, LIST_HEADERS)) + '</row>',
        '<row r="7">' + ''.join(xcell(f'{c}7', None, 2) for c in cols) + '</row>',
        f'<row r="11">{xcell("D11", "Всего сертификатов в реестре:", 0)}</row>',
        f'<row r="12">{xcell("D12", "Сертификатов в списке:", 0)}</row>',
        f'<row r="13">{xcell("D13", "Условия поиска:", 4)}</row>',
    ]
    widths = [18, 10, 11, 30, 30, 16, 40, 20, 16, 14]
    merged = '<mergeCells count="2"><mergeCell ref="A1:J1"/><mergeCell ref="A2:J2"/></mergeCells>'
    return worksheet('A1:J13', rows, widths, merged + LANDSCAPE_ONE_PAGE_WIDE, fit_to_page=True)


XSTYLES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           '<numFmts count="1"><numFmt numFmtId="164" formatCode="dd\\.mm\\.yyyy"/></numFmts>'
           '<fonts count="2"><font><sz val="10"/><name val="Arial"/></font>'
           '<font><b/><sz val="10"/><name val="Arial"/></font></fonts>'
           '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
           '<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>'
           '<border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/><diagonal/></border></borders>'
           '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
           '<cellXfs count="5">'
           '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
           '<xf numFmtId="0" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1">'
           '<alignment horizontal="center" vertical="center" wrapText="1"/></xf>'
           '<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1" applyAlignment="1">'
           '<alignment vertical="top" wrapText="1"/></xf>'
           '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
           '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
           '</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')


def write_workbook(name, sheets, styles):
    """sheets: (sheet name, worksheet xml, hidden) in workbook order."""
    sheet_type = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'
    rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    overrides = ''.join(f'<Override PartName="/xl/worksheets/sheet{i + 1}.xml" ContentType="{sheet_type}"/>'
                        for i in range(len(sheets)))
    listed = ''.join(f'<sheet name="{n}" sheetId="{i + 1}"{" state=" + chr(34) + "hidden" + chr(34) if hidden else ""} '
                     f'r:id="rId{i + 1}"/>' for i, (n, _, hidden) in enumerate(sheets))
    rels = ''.join(f'<Relationship Id="rId{i + 1}" Type="{rel}worksheet" Target="worksheets/sheet{i + 1}.xml"/>'
                   for i in range(len(sheets)))
    write_zip(os.path.join(OUT, name), [
        ('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/xl/workbook.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
         f'{overrides}<Override PartName="/xl/styles.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>'),
        ('_rels/.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         f'<Relationship Id="rId1" Type="{rel}officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        ('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
         f'<sheets>{listed}</sheets></workbook>'),
        ('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         f'{rels}<Relationship Id="rId{len(sheets) + 1}" Type="{rel}styles" Target="styles.xml"/></Relationships>')]
        + [(f'xl/worksheets/sheet{i + 1}.xml', xml) for i, (_, xml, _) in enumerate(sheets)]
        + [('xl/styles.xml', styles)])


# ---- Excel statistics template ---------------------------------------------------------------

# Styles: 1 bold heading, 2 date, 3 date and time, 4 result title, 5 result number, 6 signature.
STAT_STYLES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               '<numFmts count="2"><numFmt numFmtId="164" formatCode="dd\\.mm\\.yyyy"/>'
               '<numFmt numFmtId="165" formatCode="dd\\.mm\\.yyyy\\ hh:mm"/></numFmts>'
               '<fonts count="3"><font><sz val="10"/><name val="Arial"/></font>'
               '<font><b/><sz val="10"/><name val="Arial"/></font>'
               '<font><b/><sz val="12"/><name val="Arial"/></font></fonts>'
               '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
               '<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>'
               '<border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/><diagonal/></border></borders>'
               '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
               '<cellXfs count="7">'
               '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
               '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
               '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
               '<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
               '<xf numFmtId="0" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1">'
               '<alignment horizontal="center" vertical="center" wrapText="1"/></xf>'
               '<xf numFmtId="1" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1" applyAlignment="1">'
               '<alignment horizontal="center" vertical="center"/></xf>'
               '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
               '</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')


def statistics_sheet():
    rows = [
        f'<row r="1">{xcell("A1", "Количество сертификатов формы QZ-7", 1)}</row>',
        f'<row r="2">{xcell("F2", "Дата отчёта:", 0)}{xcell("G2", None, 3)}</row>',
        f'<row r="4">{xcell("C4", "Период:", 6)}{xcell("D4", None, 0)}{xcell("E4", None, 2)}'
        f'{xcell("F4", None, 0)}{xcell("G4", None, 2)}</row>',
        f'<row r="7">{xcell("B7", "Условия поиска:", 6)}</row>',
    ]
    # The result may run past any fixed number of columns: each is wide enough for a country's words.
    return worksheet('A1:G7', rows, extra=LANDSCAPE_ONE_PAGE_WIDE, fit_to_page=True, every_width=16)


def formats_sheet():
    rows = [f'<row r="1">{xcell("A1", "Страна", 4)}</row>', f'<row r="2">{xcell("A2", None, 5)}</row>',
            f'<row r="3">{xcell("A3", "Подпись", 6)}</row>']
    return worksheet('A1:A3', rows, [16])


def write_statistics_xlsx(name):
    write_workbook(name, [('Статистика', statistics_sheet(), False), ('Форматы', formats_sheet(), True)], STAT_STYLES)


def main():
    os.makedirs(OUT, exist_ok=True)
    write_docx('QZ7PageFirst.docx', first_page())
    write_docx('QZ7PageNext.docx', next_page())
    write_workbook('список сертификатов QZ7.xlsx', [('Список', sheet(), False)], XSTYLES)
    write_statistics_xlsx('количество сертификатов формы QZ7.xlsx')
    return 0


if __name__ == '__main__':
    sys.exit(main())
