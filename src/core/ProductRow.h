#pragma once

#include <QString>
#include <vector>

// One back-office product the connection dialog offers: its product number (the version times ten), its version
// (one decimal) and the port its server listens on by default (6000 plus the product number).
struct ProductRow {
    int productNumber = -1;
    double version = -1.0;
    int defaultPort = -1;
};

ProductRow MakeProductRow(int productNumber, double version, int defaultPort);

// An entry of the software-name box: the product's name and its row.
struct ProductItem {
    QString name;
    ProductRow row;
};

// The fixed list of products whose servers the client connects to.
const std::vector<ProductItem>& ProductList();

// The box's text of an item: the name followed by the version ("Quorix商贸管理系统V6.4").
QString ProductItemText(const ProductItem& item);
