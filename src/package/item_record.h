// The fields of one item as read from the item-info response, and rewritten before its
// package row is built.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tessaloom {

struct SkuEntry {
    std::string price;
    std::string quantity;
    std::string outerId;
    std::string properties;
};

inline constexpr std::size_t kFoodSecurityFieldCount = 14;

// The food-security element names, in the order in which they are read and joined.
extern const std::array<const char*, kFoodSecurityFieldCount> kFoodSecurityNames;

struct ItemRecord {
    std::string title;
    std::string cid;
    std::string sellerCids;
    std::string state;
    std::string city;
    std::string price;
    std::string num;
    std::string features;
    std::string itemSize;
    std::string itemWeight;
    std::array<std::string, kFoodSecurityFieldCount> foodSecurity;
    std::string validThru;
    std::string freightPayer;
    std::string emsFee;
    std::string expressFee;
    std::string postFee;
    std::string listTime;
    std::string props;
    std::string modified;
    std::string approveStatus;
    std::string hasWarranty;
    std::vector<SkuEntry> skus;  // from the last child to the first
    std::string inputPids;
    std::string inputStr;
    std::string outerId;
    std::string propertyAlias;
    std::string desc;

    // Filled by the rewriting.
    std::string foodSecurityText;
    std::string skuText;
};

}  // namespace tessaloom
