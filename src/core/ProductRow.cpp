#include "core/ProductRow.h"

#include "core/AppState.h"

ProductRow MakeProductRow(int productNumber, double version, int defaultPort) {
    return ProductRow{productNumber, version, defaultPort};
}

namespace {

ProductItem product(const char* name, int productNumber) {
    return {QString::fromUtf8(name), MakeProductRow(productNumber, productNumber / 10.0, 6000 + productNumber)};
}

} // namespace

const std::vector<ProductItem>& ProductList() {
    static const std::vector<ProductItem> list{
        product("Quorix进销存管理系统", 50),
        product("Quorix商贸管理系统", 64),
        product("Quorix零售连锁系统", 72),
        product("Quorix仓储物流系统", 81),
    };
    return list;
}

QString ProductItemText(const ProductItem& item) {
    return item.name + QLatin1Char('V') + VersionText1(item.row.version);
}
