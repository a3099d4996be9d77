// The sandbox's deterministic catalogue: items generated from a seed, with everything the
// marketplace's answers carry (titles in Chinese, SKUs, props, property aliases, food-security
// data, descriptions with picture tags, main and property pictures).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessaloom::sandbox {

struct CatalogSku {
    std::string price, quantity, outerId, properties;
};

struct CatalogPicture {
    std::string url;         // absolute "http://<sandbox>/pic/..." address, as the answer holds it
    std::string properties;  // property pictures only
};

struct CatalogItem {
    std::string id;          // item number (num_iid)
    std::string title;       // GBK, as the answer holds it (XML-escaped where needed)
    std::string price;       // "99.00"
    std::string shopHost;    // the shop it belongs to: "shop3.localhost" (no port)
    std::string categoryId;  // its shop category number (also in seller_cids)

    // The rest of the answer's fields, GBK, each exactly as the answer's XML holds it.
    std::string nick, cid, sellerCids, state, city, num, features, itemSize, itemWeight;
    std::string validThru, freightPayer, emsFee, expressFee, postFee, listTime, delistTime;
    std::string modified, approveStatus, hasWarranty, hasDiscount, hasInvoice, hasShowcase;
    std::string props, inputPids, inputStr, outerId, propertyAlias, postageId;
    std::string desc;  // HTML escaped for XML: &lt;IMG src=&quot;http://...&quot;&gt;
    std::string detailUrl, picUrl;
    // The fourteen food_security children in the platform's order; empty for non-food items.
    std::vector<std::pair<std::string, std::string>> foodSecurity;
    std::vector<CatalogSku> skus;
    std::vector<CatalogPicture> itemImgs;
    std::vector<CatalogPicture> propImgs;
    bool utf8Answer = false;  // answered in UTF-8 with a declaration; else GBK without one
};

struct CatalogCategory {
    std::string id;    // shop category number
    std::string name;  // GBK
};

struct CatalogShop {
    std::string host;  // "shop3.localhost" (no port); *.localhost resolves to the loopback
    std::string name;  // GBK shop name
    std::string nick;  // seller nick
    std::vector<CatalogCategory> categories;
};

// What may differ from the catalogue the seed draws, for runs of a given shape.
struct CatalogShape {
    int mainPictures = 0;  // main pictures per item; 0: one to five, as drawn
    // Where main and property pictures live, in turn; empty: the picture base.
    std::vector<std::string> pictureHosts;
};

class Catalog {
public:
    Catalog() = default;
    // `pictureBase` is "http://127.0.0.1:<port>": every picture address points back to it.
    static Catalog Generate(std::uint32_t seed, int itemCount, const std::string& pictureBase,
                            const CatalogShape& shape = {});

    const std::vector<CatalogItem>& Items() const { return items_; }
    const std::vector<CatalogShop>& Shops() const { return shops_; }
    // nullptr when there is no such item.
    const CatalogItem* Find(std::string_view id) const;
    const CatalogShop* FindShop(std::string_view host) const;
    // The shop's items in catalogue order; with a category id, only that category's.
    std::vector<const CatalogItem*> ItemsOf(std::string_view shopHost,
                                            std::string_view categoryId = {}) const;
    // Picture paths with Chinese characters ("/pic/desc/.../<GBK bytes>.jpg"): the picture
    // host serves them only in their GBK form.
    bool HasGbkPicturePath(std::string_view path) const;

private:
    std::vector<CatalogItem> items_;
    std::vector<CatalogShop> shops_;
    std::unordered_map<std::string, std::size_t> index_;
    std::unordered_set<std::string> gbkPicturePaths_;
};

}  // namespace tessaloom::sandbox
