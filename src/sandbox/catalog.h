// The sandbox's deterministic catalogue: items generated from a seed, with everything the
// marketplace's answers carry (titles in Chinese, SKUs, props, property aliases, food-security
// data, descriptions with picture tags, main and property pictures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaloom::sandbox {

struct CatalogSku {
    std::string price, quantity, outerId, properties;
};

struct CatalogPicture {
    std::string url;         // absolute "http://<sandbox>/pic/..." address
    std::string properties;  // property pictures only
};

struct CatalogItem {
    std::string id;     // item number (num_iid)
    std::string title;  // GBK
    std::string price;  // "99.00"
    std::string shopHost;    // the shop it belongs to, e.g. "shop3.sandbox"
    std::string categoryId;  // its shop category number
    // Further fields as the answers need them (GBK): cid, seller_cids, location, num, props,
    // property_alias, desc, skus, item_imgs, prop_imgs, food_security, ...
};

}  // namespace tessaloom::sandbox
