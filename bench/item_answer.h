// Realistic inputs shared by the benchmarks: an item-info answer grown to about 100 KB from the
// real answer in the test data, and a seller's description of about 30 KB with 40 picture tags,
// escaped as the answer carries it. All text is GBK, as the engine holds it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/file_io.h"
#include "support/gbk_text.h"
#include "support/xml_escape.h"

namespace tessaloom::bench {

inline std::string ReadTestFile(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// The seller's HTML of a long description (about 30 KB once escaped): 40 pictures in the two
// tag forms sellers' editors write, some with a Chinese file name or an "&amp;" in the query,
// between paragraphs with commas, entities and CR LF / LF line ends.
inline std::string DescriptionHtml(int pictures = 40, std::size_t escapedBytes = 30 * 1024) {
    static const char* const kLines[] = {
        "本店所有商品均为实物拍摄，颜色以实物为准。",
        "面料舒适, 透气, 不起球, 不掉色。",
        "&ldquo;品质保证&rdquo;&mdash;七天无理由退换&hellip;",
        "尺码说明: 请参考详情页尺码表, 如有疑问请咨询客服。",
        "发货时间: 付款后48小时内发货, 节假日顺延。",
        "温馨提示：由于显示器不同，图片可能存在轻微色差。",
    };
    std::string html;
    const std::size_t share = escapedBytes / static_cast<std::size_t>(pictures);
    std::size_t line = 0;
    for (int i = 0; i < pictures; ++i) {
        const std::string n = std::to_string(i + 1);
        std::string address = "http://img0" + std::to_string(i % 4 + 1) +
                              ".taobaocdn.com/imgextra/i" + std::to_string(i % 4 + 1) +
                              "/267761165/T2yS4oXchMXXXXXXXX_!!267761165-" + n;
        if (i % 10 == 3) address += Gbk("细节图");
        address += i % 10 == 5 ? ".jpg?w=750&amp;h=750" : ".jpg";
        if (i % 2 == 0) {
            html += "<p><IMG src=\"" + address + "\" align=\"absmiddle\"></p>";
        } else {
            html += "<p><img style=\"max-width:750px\" src=\"" + address + "\" /></p>";
        }
        html += "\r\n";
        while (XmlEscape(html).size() < share * static_cast<std::size_t>(i + 1)) {
            html +=
                "<p style=\"margin:0;\">" + Gbk(kLines[line++ % std::size(kLines)]) + "&nbsp;</p>";
            html += line % 2 ? "\r\n" : "\n";
        }
    }
    return html;
}

// The description as the item-info answer holds it.
inline std::string EscapedDescription() { return XmlEscape(DescriptionHtml()); }

// The real taobao.item.get answer of the test data (converted to GBK, its declaration dropped
// as the engine's answers have none) with the fields it lacks added and its SKU list grown
// until the whole answer is at least `bytes` long: a large clothing item with many colour and
// size combinations. Empty when the test data cannot be read.
inline std::string LargeItemAnswer(std::size_t bytes = 100 * 1024) {
    std::string real = Utf8ToGbk(
        ReadTestFile(std::string(TESSALOOM_TESTDATA) + "/reference/item_get_response_real.xml"));
    if (real.rfind("<?xml", 0) == 0) real.erase(0, real.find("?>") + 2);
    const std::size_t close = real.rfind("</item>");
    if (real.empty() || close == std::string::npos) return {};

    std::string fields =
        Gbk("<approve_status>onsale</approve_status><seller_cids>,712345678,</seller_cids>"
            "<location><state>浙江</state><city>杭州</city></location><price>96.00</price>"
            "<valid_thru>14</valid_thru><freight_payer>buyer</freight_payer>"
            "<ems_fee>20.00</ems_fee><express_fee>6.00</express_fee><post_fee>6.00</post_fee>"
            "<modified>2014-01-31 13:27:47</modified><has_warranty>false</has_warranty>"
            "<outer_id>SZ038A</outer_id><property_alias>1627207:28320:白色;1627207:28341:黑色;"
            "20503:3267945:XL;20503:3271533:XXL</property_alias>");
    fields += "<desc>" + EscapedDescription() + "</desc><item_imgs>";
    for (int i = 0; i < 5; ++i) {
        fields += "<item_img><id>" + std::to_string(183967696 + i) + "</id><position>" +
                  std::to_string(i) +
                  "</position><url>http://img04.taobaocdn.com/bao/uploaded/i4/"
                  "267761165/T2yS4oXchMXXXXXXXX_!!267761165-" +
                  std::to_string(i) + ".jpg</url></item_img>";
    }
    fields += "</item_imgs><prop_imgs>";
    for (int i = 0; i < 20; ++i) {
        fields += "<prop_img><id>" + std::to_string(207566656 + i) +
                  "</id><properties>1627207:283" + std::to_string(20 + i) +
                  "</properties><url>http://img03.taobaocdn.com/bao/uploaded/i3/267761165/"
                  "T2JC4oXcdMXXXXXXXX_!!267761165-p" +
                  std::to_string(i) + ".jpg</url></prop_img>";
    }
    fields += "</prop_imgs><skus>";
    std::string answer = real.substr(0, close) + fields;
    const std::string tail = "</skus>" + real.substr(close);
    for (int i = 0; answer.size() + tail.size() < bytes; ++i) {
        const std::string colour = std::to_string(28320 + i / 8);
        const std::string size = std::to_string(3267945 + i % 8);
        answer += Gbk("<sku><created>2011-02-17 23:59:13</created><modified>2013-06-27 07:29:47"
                      "</modified><outer_id>SZ205A") +
                  std::to_string(1000 + i) + "</outer_id><price>" + std::to_string(90 + i % 17) +
                  ".00</price><properties>"
                  "1627207:" +
                  colour + ";20503:" + size +
                  "</properties><properties_name>"
                  "1627207:" +
                  colour + Gbk(":颜色:白色;20503:") + size +
                  Gbk(":尺码:180/100(XL)</properties_name><quantity>") + std::to_string(i % 40) +
                  "</quantity><sku_id>" + std::to_string(8982730436LL + i * 48) +
                  "</sku_id><with_hold_quantity>0</with_hold_quantity></sku>";
    }
    return answer + tail;
}

}  // namespace tessaloom::bench
