#pragma once

#include "setup/GridExport.h"

class GridView;
class QWidget;

// The cells a grid exports: its visible columns, and all its rows, or only the selected ones when the view
// shows check boxes on its rows.
GridExportTable CollectGridExport(const GridView& grid, const QString& sheetName);

// "导出数据" of a grid list: asks for a file name and kind, exports, and reports the outcome in a message box.
// form gives the caption of the proposed name. A failure is written to the error log ("gridtofile_10000").
void ExportGridToFile(QWidget* form, GridView& grid);
