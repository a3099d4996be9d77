/*
 * Builds the sandbox's XML answers as strings: item answers, error answers and the
 * preset-information document. Each answer is built in an XmlDocument by adding elements under
 * slash-separated paths, then serialised with ToText. Catalogue text is GBK, so the serialised
 * text either goes through AsUtf8, which swaps the declaration and converts the body, or only
 * loses its declaration. ItemWriter holds the optional set of requested names, which
 * ParseFieldList makes from the comma-separated parameter, and decides per element whether it is
 * written.
 */
#include "answers.h"

#include "support/gbk_text.h"
#include "support/xml_document.h"
#include "support/xml_escape.h"

namespace tessaloom::sandbox {
namespace {

const std::string kGbkDeclaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";
const std::string kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

// Removes everything up to and including the first "?>" when the text starts with "<?xml". Text
// without that start, or without a "?>", comes back unchanged.
std::string WithoutDeclaration(std::string text) {
    if (text.rfind("<?xml", 0) == 0) {
        std::size_t end = text.find("?>");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// The GBK declaration is stripped before conversion so the result carries only the UTF-8 one.
std::string AsUtf8(const std::string& gbkDocument) {
    return kUtf8Declaration + GbkToUtf8(WithoutDeclaration(gbkDocument));
}

// The constructor creates the root and its single "item" child, and every later call appends under
// kItem, so elements appear in call order.
class ItemWriter {
public:
    ItemWriter(const std::set<std::string>* fields) : fields_(fields) {
        document_.Create("item_get_response");
        document_.AddElement("item_get_response", "item");
    }

    // A null set means no filter, so every name is wanted; a non-null empty set wants nothing.
    bool Wants(const std::string& name) const { return !fields_ || fields_->count(name) > 0; }

    // Empty values are left out, as the platform does for unset fields.
    void Field(const std::string& name, const std::string& value) {
        if (Wants(name) && !value.empty()) document_.AddElement(kItem, name, value);
    }

    // A list element ("skus") with one child ("sku") per entry; each entry's values are
    // (name, value) pairs.
    void List(const std::string& listName, const std::string& entryName,
              const std::vector<std::vector<std::pair<std::string, std::string>>>& entries) {
        // An empty list writes nothing, not even the wrapper element. List does not check Wants;
        // callers do that before building entries.
        if (entries.empty()) return;
        document_.AddElement(kItem, listName);
        std::string listPath = kItem + "/" + listName;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            document_.AddElement(listPath, entryName);
            // Entries are addressed by a 1-based index after "/@", so the element appended for i =
            // 0 is reached as "@1".
            std::string entryPath = listPath + "/@" + std::to_string(i + 1);
            for (const auto& [name, value] : entries[i])
                document_.AddElement(entryPath, name, value);
        }
    }

    // An element with named children ("location/state").
    void Group(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& children) {
        // Only the group's own name is filtered; its children are written even when their values
        // are empty, unlike Field.
        if (!Wants(name) || children.empty()) return;
        document_.AddElement(kItem, name);
        for (const auto& [child, value] : children)
            document_.AddElement(kItem + "/" + name, child, value);
    }

    std::string Text() const { return document_.ToText(); }

private:
    const std::string kItem = "item_get_response/item";
    const std::set<std::string>* fields_;
    XmlDocument document_;
};

// An attribute value as an XML tool writes it: the markup characters as entities, and "=" as
// a character reference, so that no credential value can end or split its attribute.
std::string AttributeText(std::string_view value) {
    // Escaping runs first because the "&" that the "=" replacement adds would otherwise be escaped
    // again to "&amp;#61;".
    std::string text = XmlEscape(value);
    ReplaceAllInPlace(text, "=", "&#61;");
    return text;
}

}  // namespace

// Example: " a, b,,a " gives {"a", "b"}. Only spaces are trimmed, empty pieces are skipped and the
// set drops the duplicate.
std::set<std::string> ParseFieldList(std::string_view fields) {
    std::set<std::string> names;
    std::size_t start = 0;
    // Running while start <= size reads the piece after the last comma; empty input makes one pass
    // over an empty piece and returns an empty set.
    while (start <= fields.size()) {
        std::size_t comma = fields.find(',', start);
        if (comma == std::string_view::npos) comma = fields.size();
        std::string_view name = fields.substr(start, comma - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) names.emplace(name);
        start = comma + 1;
    }
    return names;
}

std::string ItemAnswer(const CatalogItem& item, const std::set<std::string>* fields,
                       std::uint64_t serial) {
    ItemWriter writer(fields);
    writer.Field("approve_status", item.approveStatus);
    writer.Field("cid", item.cid);
    writer.Field("delist_time", item.delistTime);
    writer.Field("desc", item.desc);
    writer.Field("detail_url", item.detailUrl);
    writer.Field("ems_fee", item.emsFee);
    writer.Field("express_fee", item.expressFee);
    writer.Field("features", item.features);
    writer.Group("food_security", item.foodSecurity);
    writer.Field("freight_payer", item.freightPayer);
    writer.Field("has_discount", item.hasDiscount);
    writer.Field("has_invoice", item.hasInvoice);
    writer.Field("has_showcase", item.hasShowcase);
    writer.Field("has_warranty", item.hasWarranty);
    writer.Field("input_pids", item.inputPids);
    writer.Field("input_str", item.inputStr);
    // Image lists are written when either the bare name or its dotted subfield is requested.
    // Position is the 0-based index in itemImgs.
    if (writer.Wants("item_img.url") || writer.Wants("item_img")) {
        std::vector<std::vector<std::pair<std::string, std::string>>> entries;
        for (std::size_t i = 0; i < item.itemImgs.size(); ++i)
            entries.push_back({{"position", std::to_string(i)}, {"url", item.itemImgs[i].url}});
        writer.List("item_imgs", "item_img", entries);
    }
    writer.Field("item_size", item.itemSize);
    writer.Field("item_weight", item.itemWeight);
    writer.Field("list_time", item.listTime);
    writer.Group("location", {{"city", item.city}, {"state", item.state}});
    writer.Field("modified", item.modified);
    writer.Field("nick", item.nick);
    writer.Field("num", item.num);
    writer.Field("num_iid", item.id);
    writer.Field("outer_id", item.outerId);
    writer.Field("pic_url", item.picUrl);
    writer.Field("post_fee", item.postFee);
    writer.Field("postage_id", item.postageId);
    writer.Field("price", item.price);
    if (writer.Wants("prop_img.url") || writer.Wants("prop_img.properties") ||
        writer.Wants("prop_img")) {
        std::vector<std::vector<std::pair<std::string, std::string>>> entries;
        for (const CatalogPicture& picture : item.propImgs)
            entries.push_back({{"properties", picture.properties}, {"url", picture.url}});
        writer.List("prop_imgs", "prop_img", entries);
    }
    writer.Field("property_alias", item.propertyAlias);
    writer.Field("props", item.props);
    writer.Field("seller_cids", item.sellerCids);
    if (writer.Wants("sku")) {
        std::vector<std::vector<std::pair<std::string, std::string>>> entries;
        for (const CatalogSku& sku : item.skus)
            entries.push_back({{"outer_id", sku.outerId},
                               {"price", sku.price},
                               {"properties", sku.properties},
                               {"quantity", sku.quantity}});
        writer.List("skus", "sku", entries);
    }
    writer.Field("title", item.title);
    writer.Field("valid_thru", item.validThru);

    std::string comment = "<!--top" + std::to_string(serial) + ".sandbox-->";
    std::string text = writer.Text();
    // Items with utf8Answer go out in UTF-8 with a declaration; the rest keep their GBK bytes and
    // carry no declaration. The serial comment follows the root in both cases.
    if (item.utf8Answer) return AsUtf8(text) + comment;
    return WithoutDeclaration(text) + comment;
}

std::string ErrorAnswer(int code, std::string_view message, std::string_view subCode,
                        std::string_view subMessage) {
    XmlDocument document;
    document.Create("error_response");
    document.AddElement("error_response", "code", std::to_string(code));
    document.AddElement("error_response", "msg", message);
    if (!subCode.empty()) document.AddElement("error_response", "sub_code", subCode);
    if (!subMessage.empty()) document.AddElement("error_response", "sub_msg", subMessage);
    // The whole text goes through the GBK-to-UTF-8 conversion, which carries over the GBK
    // subMessage. ASCII bytes are the same in both encodings, so ASCII code and message text pass
    // unchanged.
    return AsUtf8(document.ToText());
}

std::string PresetDocument(const std::vector<Credential>& credentials) {
    XmlDocument document;
    document.Create("preset");
    for (std::size_t i = 0; i < credentials.size(); ++i) {
        document.AddElement("preset", "app");
        // Each "app" is appended as the last child of "preset", so "@" + (i + 1) selects the
        // element just added.
        std::string path = "preset/@" + std::to_string(i + 1);
        document.SetAttribute(path, "appkey", AttributeText(credentials[i].key));
        document.SetAttribute(path, "appsecret", AttributeText(credentials[i].secret));
    }
    return document.ToText();
}

}  // namespace tessaloom::sandbox
