/*
 * Generates a fake catalogue of shops and items from a seed and answers lookups on it. Builder
 * owns one Random stream. Shops() draws the shops and their categories first, then each Item()
 * call draws one item in turn, so a value depends on how many draws came before it: the same seed
 * gives the same catalogue only while the order and number of random_ calls stays the same. Table
 * text is UTF-8 and goes through Gbk, so catalogue strings hold GBK bytes, and titles and
 * descriptions are stored already XML-escaped. Generate keeps the items with an id-to-position
 * index and the GBK picture paths the builder recorded, for Find, ItemsOf and HasGbkPicturePath.
 */
#include "catalog.h"

#include <array>
#include <cstdio>

#include "support/gbk_text.h"
#include "support/xml_escape.h"

namespace tessaloom::sandbox {
namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Below gives a value in [0, n) as the next number modulo n. For n <= 0 it returns 0 without
    // advancing the state, so it uses up no draw.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<unsigned>(n)); }
    // Inclusive at both ends: Between(3, 6) is 3 + Below(4), one of 3, 4, 5 or 6.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Chance(20) is true for the 20 outcomes 0 to 19 of Below(100).
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& list) {
        return list[static_cast<std::size_t>(Below(static_cast<int>(N)))];
    }

private:
    std::uint64_t state_;
};

// Example: 3745 gives "37.45" and 500 gives "5.00". Every caller passes a non-negative amount.
std::string Money(int cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", cents / 100, cents % 100);
    return buffer;
}

// Days stop at 28, so every month yields a real date.
std::string DateTime(Random& random, int firstYear, int lastYear) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d",
                  random.Between(firstYear, lastYear), random.Between(1, 12), random.Between(1, 28),
                  random.Between(0, 23), random.Between(0, 59), random.Between(0, 59));
    return buffer;
}

// food selects the food-security group and sizeless SKUs. categories names up to six shop
// categories, and nouns supplies title and picture-path nouns.
struct ShopTheme {
    const char* name;
    const char* nick;
    bool food;
    std::array<const char*, 6> categories;
    std::array<const char*, 8> nouns;
};

// UTF-8 here; converted to GBK when the catalogue is built.
const ShopTheme kShops[] = {
    {"小雨服饰旗舰店",
     "xiaoyu_fushi",
     false,
     {"新品上市", "衬衫", "连衣裙", "T恤", "外套", "特价专区"},
     {"衬衫", "连衣裙", "T恤", "风衣", "针织衫", "半身裙", "卫衣", "毛衣"}},
    {"老王零食铺",
     "laowang_lingshi",
     true,
     {"坚果炒货", "肉干肉脯", "饼干糕点", "蜜饯果干", "茶叶", "特产礼盒"},
     {"牛肉干", "开心果", "核桃仁", "芒果干", "曲奇饼干", "猪肉脯", "碧螺春", "龙井茶"}},
    {"潮男部落",
     "chaonan_buluo",
     false,
     {"夹克", "休闲裤", "牛仔裤", "衬衫", "POLO衫", "清仓"},
     {"夹克", "休闲裤", "牛仔裤", "格子衬衫", "POLO衫", "棉服", "短袖T恤", "西装"}},
    {"温馨家居生活馆",
     "wenxin_jiaju",
     false,
     {"抱枕靠垫", "收纳整理", "床上用品", "厨房用品", "装饰摆件", "新品"},
     {"抱枕", "收纳盒", "四件套", "保鲜盒", "花瓶", "地毯", "毛巾", "台灯"}},
    {"数码先锋",
     "shuma_xianfeng",
     false,
     {"耳机", "数据线", "充电器", "手机壳", "音箱", "配件"},
     {"蓝牙耳机", "数据线", "充电宝", "手机壳", "音箱", "键盘", "鼠标", "读卡器"}},
    {"萌宝童装屋",
     "mengbao_tongzhuang",
     false,
     {"婴儿服", "童裙", "童裤", "童鞋", "套装", "特惠"},
     {"连体衣", "公主裙", "背带裤", "学步鞋", "套装", "卫衣", "羽绒服", "睡衣"}},
    {"茶香人家",
     "chaxiang_renjia",
     true,
     {"绿茶", "红茶", "乌龙茶", "花草茶", "茶具", "礼盒"},
     {"西湖龙井", "正山小种", "铁观音", "菊花茶", "大红袍", "普洱茶", "茉莉花茶", "白茶"}},
    {"户外运动装备站",
     "huwai_yundong",
     false,
     {"帐篷", "登山包", "冲锋衣", "运动鞋", "户外灯具", "折扣"},
     {"帐篷", "登山包", "冲锋衣", "徒步鞋", "头灯", "睡袋", "速干衣", "登山杖"}},
};
constexpr std::size_t kShopCount = sizeof kShops / sizeof kShops[0];

const std::array<const char*, 16> kAdjectives = {"新款", "韩版", "修身", "纯棉",    "加厚", "休闲",
                                                 "复古", "简约", "时尚", "百搭",    "宽松", "正品",
                                                 "包邮", "特价", "热卖", "2026春季"};

struct Place {
    const char* state;
    const char* city;
};
const std::array<Place, 6> kPlaces = {{{"浙江", "杭州"},
                                       {"广东", "广州"},
                                       {"上海", "上海"},
                                       {"江苏", "苏州"},
                                       {"福建", "泉州"},
                                       {"北京", "北京"}}};

struct PropValue {
    const char* vid;
    const char* name;
};
const std::array<PropValue, 6> kColours = {{{"28320", "白色"},
                                            {"28341", "黑色"},
                                            {"28326", "红色"},
                                            {"28338", "蓝色"},
                                            {"28335", "绿色"},
                                            {"28332", "灰色"}}};
const std::array<PropValue, 5> kSizes = {
    {{"28314", "S"}, {"28315", "M"}, {"28316", "L"}, {"28317", "XL"}, {"28318", "XXL"}}};
const std::array<const char*, 8> kPlatformCids = {"162104",   "50000436", "50008899", "50010850",
                                                  "50012027", "50013864", "50016348", "50002766"};

// Text pieces for descriptions, with the characters that the clean-up has to deal with.
const std::array<const char*, 8> kDescLines = {"本店所有商品均为实物拍摄，颜色以实物为准。",
                                               "面料舒适, 透气, 不起球, 不掉色。",
                                               "“品质保证”——七天无理由退换……",
                                               "尺码说明: 请参考详情页尺码表, 如有疑问请咨询客服。",
                                               "发货时间: 付款后48小时内发货, 节假日顺延。",
                                               "温馨提示：由于显示器不同，图片可能存在轻微色差。",
                                               "规格: 500g/袋, 保质期12个月, 请置于阴凉干燥处。",
                                               "买家须知 & 售后服务：收到货后请及时确认。"};

struct DescPicture {
    std::string html;  // the address as written in the HTML source (HTML-escaped "&")
};

class Builder {
public:
    Builder(std::uint32_t seed, std::string base, CatalogShape shape)
        : random_(seed), base_(std::move(base)), shape_(std::move(shape)) {}

    std::vector<CatalogShop> Shops() {
        std::vector<CatalogShop> shops;
        for (std::size_t s = 0; s < kShopCount; ++s) {
            CatalogShop shop;
            // Hosts are numbered from 1 in table order: the first shop is "shop1.localhost".
            shop.host = "shop" + std::to_string(s + 1) + ".localhost";
            shop.name = Gbk(kShops[s].name);
            shop.nick = kShops[s].nick;
            // At most six categories are drawn, matching the six names in each theme.
            int count = random_.Between(3, 6);
            for (int c = 0; c < count; ++c) {
                CatalogCategory category;
                // Example: shop s = 2, c = 3 gives 700020411 plus 0 to 99. c * 137 plus the draw
                // stays below 800, and neighbouring c differ by 137, more than 99, so ids differ
                // within and across shops.
                category.id = std::to_string(700000000 + static_cast<int>(s) * 10000 + c * 137 +
                                             random_.Below(100));
                category.name = Gbk(kShops[s].categories[static_cast<std::size_t>(c)]);
                shop.categories.push_back(category);
            }
            shops.push_back(shop);
        }
        return shops;
    }

    CatalogItem Item(int index, const CatalogShop& shop, std::size_t themeIndex) {
        const ShopTheme& theme = kShops[themeIndex];
        CatalogItem item;
        // Ids never collide: each index owns a block of 100003 numbers.
        long long id = 20000000000LL + index * 100003LL + random_.Below(100000);
        item.id = std::to_string(id);
        item.shopHost = shop.host;
        const CatalogCategory& category = shop.categories[static_cast<std::size_t>(
            random_.Below(static_cast<int>(shop.categories.size())))];
        item.categoryId = category.id;
        item.nick = shop.nick;
        // Seller category ids are wrapped in commas, as ",id,".
        item.sellerCids = "," + category.id + ",";
        item.cid = random_.Pick(kPlatformCids);

        std::string noun = theme.nouns[static_cast<std::size_t>(random_.Below(8))];
        std::string title =
            std::string(random_.Pick(kAdjectives)) + random_.Pick(kAdjectives) + noun;
        // Titles carry the characters the title clean-up must remove or keep.
        switch (random_.Below(10)) {
            case 0:
                title += " 货号" + std::to_string(random_.Between(1000, 9999)) + "#";
                break;
            case 1:
                title += " 买二送一/限时";
                break;
            case 2:
                title += " 5折: 满100.5减10%";
                break;
            case 3:
                title += " 特价|包邮*";
                break;
            case 4:
                title += " A&B联名款";
                break;
            default:
                break;
        }
        // The GBK title is escaped before storing, so case 4's "&" is kept as "&amp;".
        item.title = XmlEscape(Gbk(title));

        const Place& place = random_.Pick(kPlaces);
        item.state = Gbk(place.state);
        item.city = Gbk(place.city);
        // Example: 37 * 100 plus a draw of 45 gives 3745, that is "37.45"; half the prices are
        // whole units.
        int cents = random_.Between(5, 999) * 100 + (random_.Chance(50) ? 0 : random_.Below(100));
        item.price = Money(cents);
        item.num = std::to_string(random_.Between(0, 999));
        item.features = random_.Chance(20) ? "mall_sku_barcode:690" +
                                                 std::to_string(random_.Between(1000000, 9999999))
                                           : "";
        item.itemSize =
            random_.Chance(30) ? "bulk:0.00" + std::to_string(random_.Between(1000, 9999)) : "";
        item.itemWeight = random_.Chance(30) ? std::to_string(random_.Between(1, 5)) + ".5" : "";
        item.validThru = random_.Chance(50) ? "7" : "14";
        item.freightPayer = random_.Chance(60) ? "seller" : "buyer";
        item.postFee = Money(random_.Between(0, 20) * 100);
        item.expressFee = Money(random_.Between(5, 25) * 100);
        item.emsFee = Money(random_.Between(15, 30) * 100);
        item.postageId = std::to_string(random_.Between(10000000, 99999999));
        item.listTime = DateTime(random_, 2024, 2025);
        item.delistTime = DateTime(random_, 2026, 2026);
        item.modified = DateTime(random_, 2025, 2026);
        item.approveStatus = random_.Chance(85) ? "onsale" : "instock";
        item.hasWarranty = random_.Chance(50) ? "true" : "false";
        item.hasDiscount = random_.Chance(50) ? "true" : "false";
        item.hasInvoice = random_.Chance(50) ? "true" : "false";
        item.hasShowcase = random_.Chance(30) ? "true" : "false";
        item.outerId = std::string("SZ") + std::to_string(random_.Between(100, 999)) + "A";
        item.inputPids = "1632501";
        item.inputStr = item.outerId;
        // The URL is stored with its "&" already escaped.
        item.detailUrl =
            "http://item.taobao.com/item.htm?id=" + item.id + "&amp;spm=2014.12129701.0.0";
        item.utf8Answer = random_.Below(3) == 0;

        // These calls and their order are part of the draw sequence as well.
        Skus(item, cents, theme.food);
        Pictures(item);
        Description(item, Gbk(noun));
        if (theme.food) FoodSecurity(item, shop);
        return item;
    }

private:
    void Skus(CatalogItem& item, int cents, bool food) {
        std::string props = "1632501:" + std::to_string(random_.Between(1000000, 9999999)) +
                            ";20667:29444;20664:29535";
        std::vector<const PropValue*> colours;
        std::vector<const PropValue*> sizes;
        // In one case in five the item gets no colours and so no sizes, no SKUs, no property alias
        // and no property pictures; props keeps only its fixed part.
        if (!random_.Chance(20)) {  // some items have no SKUs at all
            int colourCount = random_.Between(1, 4);
            // Colours are consecutive and wrap around: first 4 with three colours gives indices 4,
            // 5 and 0.
            int first = random_.Below(static_cast<int>(kColours.size()));
            for (int c = 0; c < colourCount; ++c)
                colours.push_back(
                    &kColours[static_cast<std::size_t>((first + c) % kColours.size())]);
            // Food items get colours but no sizes. Sizes are always the first sizeCount entries of
            // kSizes, starting at S.
            if (!food) {
                int sizeCount = random_.Between(1, 4);
                for (int s = 0; s < sizeCount; ++s)
                    sizes.push_back(&kSizes[static_cast<std::size_t>(s)]);
            }
        }
        for (const PropValue* colour : colours) props += std::string(";1627207:") + colour->vid;
        for (const PropValue* size : sizes) props += std::string(";20509:") + size->vid;
        item.props = props;

        std::string alias;
        for (const PropValue* colour : colours) {
            // Each colour has a 40% chance of an alias; aliases are joined by ";".
            if (!random_.Chance(40)) continue;
            if (!alias.empty()) alias += ";";
            alias += std::string("1627207:") + colour->vid + ":" + Gbk(colour->name) + Gbk("款");
        }
        item.propertyAlias = alias;

        int number = 0;
        for (const PropValue* colour : colours) {
            // One SKU per colour and size: three colours and two sizes give six SKUs. With no
            // sizes, a single null row gives one colour-only SKU per colour.
            std::vector<const PropValue*> rows = sizes;
            if (rows.empty()) rows.push_back(nullptr);
            for (const PropValue* size : rows) {
                CatalogSku sku;
                // A SKU costs the item price or, three times in ten, 1 to 20 whole units more.
                int skuCents = cents + (random_.Chance(30) ? random_.Between(1, 20) * 100 : 0);
                sku.price = Money(skuCents);
                sku.quantity = std::to_string(random_.Between(0, 200));
                // SKU numbers run from 1 across the item, as "SZ123A1", "SZ123A2".
                sku.outerId = item.outerId + std::to_string(++number);
                sku.properties = std::string("1627207:") + colour->vid;
                if (size) sku.properties += std::string(";20509:") + size->vid;
                item.skus.push_back(sku);
            }
        }
        for (const PropValue* colour : colours) {
            if (!random_.Chance(60)) continue;
            CatalogPicture picture;
            picture.url =
                PictureHost() + "/pic/prop/" + item.id + "_" + colour->vid + PictureExtension();
            picture.properties = std::string("1627207:") + colour->vid;
            item.propImgs.push_back(picture);
        }
    }

    // Out of 20 rolls, 13 give ".jpg", 3 ".png", 2 ".gif" and 2 ".jpeg".
    std::string PictureExtension() {
        int roll = random_.Below(20);
        if (roll < 13) return ".jpg";
        if (roll < 16) return ".png";
        if (roll < 18) return ".gif";
        return ".jpeg";
    }

    void Pictures(CatalogItem& item) {
        int count = random_.Between(1, 5);
        // The random count is drawn even when the shape overrides it, so later draws stay the same
        // whatever the shape.
        if (shape_.mainPictures > 0) count = shape_.mainPictures;
        for (int i = 0; i < count; ++i) {
            CatalogPicture picture;
            // About four pictures in a hundred go under "/pic/missing/".
            std::string folder = random_.Chance(4) ? "/pic/missing/" : "/pic/main/";
            picture.url =
                PictureHost() + folder + item.id + "_" + std::to_string(i + 1) + PictureExtension();
            item.itemImgs.push_back(picture);
        }
        // count is at least 1 on both paths, so itemImgs has a first entry to become picUrl.
        item.picUrl = item.itemImgs.front().url;
    }

    // The description's HTML as the seller wrote it, then escaped for the XML answer.
    void Description(CatalogItem& item, const std::string& noun) {
        std::string html;
        int pictures = random_.Between(0, 5);
        for (int i = 0; i < pictures; ++i) {
            std::string address = PictureHost() + DescriptionPicturePath(item, noun, i);
            // Served over HTTPS, every other picture is named without its scheme ("//host/"),
            // as pages served over HTTPS often write them.
            if (i % 2 == 1 && address.rfind("https://", 0) == 0) address.erase(0, 6);
            if (random_.Chance(50))
                html += "<p><IMG src=\"" + address + "\" align=\"absmiddle\"></p>";
            else
                html += "<p><img style=\"max-width:750px\" src=\"" + address + "\" /></p>";
            if (random_.Chance(40)) html += "\r\n";
        }
        int lines = random_.Between(1, 4);
        for (int i = 0; i < lines; ++i) {
            // Each line ends in an HTML entity and then either CRLF or LF, at even odds.
            html += "<p>" + Gbk(random_.Pick(kDescLines)) + "&nbsp;</p>";
            html += random_.Chance(50) ? "\r\n" : "\n";
        }
        if (random_.Chance(40)) {
            std::string background =
                base_ + "/pic/bg/" + item.id + (random_.Chance(30) ? "_taobaocdn" : "") + ".jpg";
            html += "<table width=\"750\" background=\"" + background + "\"><tr><td>" +
                    Gbk("&ldquo;店长推荐&rdquo;") + "</td></tr></table>";
        }
        if (random_.Chance(20)) html += "<p>" + Gbk("联系我们&mdash;客服在线&hellip;") + "</p>";
        // The HTML is escaped once as a whole. An "&amp;" written in the HTML source, as in a case
        // 1 address, is stored as "&amp;amp;".
        item.desc = XmlEscape(html);
    }

    std::string DescriptionPicturePath(const CatalogItem& item, const std::string& noun, int i) {
        std::string number = std::to_string(i + 1);
        switch (random_.Below(10)) {
            case 0: {
                std::string path =
                    "/pic/desc/" + item.id + "/" + noun + Gbk("细节图") + number + ".jpg";
                // Only this case puts GBK bytes into a path (noun and suffix). It is recorded so
                // HasGbkPicturePath can recognise the path later.
                gbkPicturePaths_.insert(path);
                return path;
            }
            case 1:
                // The address keeps "&amp;" as it would appear in HTML source.
                return "/pic/desc/" + item.id + "_" + number + ".jpg?w=750&amp;h=750";
            case 2:
                return "/pic/imgextra/taobaocdn/" + item.id + "_" + number + ".jpg";
            case 3:
                return "/pic/missing/" + item.id + "_d" + number + ".jpg";
            case 4:
                return "/pic/desc/" + item.id + "_" + number + ".png";
            case 5:
                return "/pic/desc/" + item.id + "_" + number + ".gif";
            default:
                return "/pic/desc/" + item.id + "_" + number + ".jpg";
        }
    }

    void FoodSecurity(CatalogItem& item, const CatalogShop& shop) {
        // Each call draws a month and then a day up to 28, so the four dates use eight draws.
        auto date = [&](int year) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, random_.Between(1, 12),
                          random_.Between(1, 28));
            return std::string(buffer);
        };
        const Place& place = random_.Pick(kPlaces);
        item.foodSecurity = {
            {"contact", "0571-8" + std::to_string(random_.Between(1000000, 9999999))},
            {"design_code", "GB/T " + std::to_string(random_.Between(10000, 29999))},
            {"factory", XmlEscape(shop.name + Gbk("食品厂"))},
            {"factory_site", Gbk(place.state) + Gbk("省") + Gbk(place.city) + Gbk("市工业园, 8号")},
            {"food_additive", Gbk(random_.Chance(50) ? "无" : "山梨酸钾, 柠檬酸")},
            {"mix", Gbk("原料, 白砂糖, 食用盐")},
            {"period", std::to_string(random_.Between(6, 24)) + Gbk("个月")},
            {"plan_storage", Gbk("常温, 阴凉干燥处")},
            {"prd_license_no",
             "QS" + std::to_string(random_.Between(100000000, 999999999)) + "0001"},
            {"product_date_end", date(2026)},
            {"product_date_start", date(2025)},
            {"stock_date_end", date(2026)},
            {"stock_date_start", date(2025)},
            {"supplier", XmlEscape(shop.name)},
        };
    }

public:
    // Public so Generate can move the set out once building is done.
    std::unordered_set<std::string> gbkPicturePaths_;

private:
    Random random_;
    std::string base_;
    CatalogShape shape_;
    // Shared by all items; advances once per main, property or description picture.
    std::size_t nextPictureHost_ = 0;

    const std::string& PictureHost() {
        // With no hosts configured every picture uses base_, and the counter does not move.
        if (shape_.pictureHosts.empty()) return base_;
        // Round robin: with three hosts, successive pictures go to hosts 0, 1, 2, 0 and so on.
        return shape_.pictureHosts[nextPictureHost_++ % shape_.pictureHosts.size()];
    }
};

}  // namespace

Catalog Catalog::Generate(std::uint32_t seed, int itemCount, const std::string& pictureBase,
                          const CatalogShape& shape) {
    Catalog catalog;
    Builder builder(seed, pictureBase, shape);
    catalog.shops_ = builder.Shops();
    std::size_t shopCount = catalog.shops_.size();
    for (int i = 0; i < itemCount; ++i) {
        // Shops differ in size: the first ones hold more items.
        std::size_t shop = static_cast<std::size_t>(i) % (shopCount + 3);
        if (shop >= shopCount) shop = shop - shopCount;
        catalog.items_.push_back(builder.Item(i, catalog.shops_[shop], shop));
        // A position is stored, not a pointer, because items_ may reallocate as it grows.
        catalog.index_.emplace(catalog.items_.back().id, catalog.items_.size() - 1);
    }
    catalog.gbkPicturePaths_ = std::move(builder.gbkPicturePaths_);
    return catalog;
}

const CatalogItem* Catalog::Find(std::string_view id) const {
    auto found = index_.find(std::string(id));
    // Returns a pointer into items_, or null for an unknown id.
    return found == index_.end() ? nullptr : &items_[found->second];
}

bool Catalog::HasGbkPicturePath(std::string_view path) const {
    return gbkPicturePaths_.count(std::string(path)) > 0;
}

// A linear scan over the shops; null when no host matches.
const CatalogShop* Catalog::FindShop(std::string_view host) const {
    for (const CatalogShop& shop : shops_)
        if (shop.host == host) return &shop;
    return nullptr;
}

std::vector<const CatalogItem*> Catalog::ItemsOf(std::string_view shopHost,
                                                 std::string_view categoryId) const {
    std::vector<const CatalogItem*> result;
    // An empty categoryId selects every item of the shop, in generation order.
    for (const CatalogItem& item : items_)
        if (item.shopHost == shopHost && (categoryId.empty() || item.categoryId == categoryId))
            result.push_back(&item);
    return result;
}

}  // namespace tessaloom::sandbox
