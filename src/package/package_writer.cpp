#include "package/package_writer.h"

#include "app/endpoints.h"
#include "app/time_text.h"
#include "package/job_state.h"
#include "package/log_lines.h"
#include "support/activity_log.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {

// Quoting. The rows keep the form the listing manager expects: quoted columns stand between
// markers, the description carries the doubled quotes of its clean-up, constants and numbers
// go bare. So that no value can shift the columns, each value is made safe as it is inserted:
//
//  - In a quoted column a marker inside the value stands for a double quote, as it always
//    has; it is written as an escaped (doubled) quote. Other double quotes are doubled; in the
//    description, whose "&quot;" already became two quotes, every run of quotes is made even,
//    so the pairs of the clean-up stay as they are and a stray quote gets its partner.
//  - A bare column whose value holds a comma, a double quote, a CR or a LF (or a marker) is
//    quoted with real double quotes and its quotes doubled.
//  - The closing marker of a quoted value is written as a real double quote when the value
//    ends in "|", "*" or a byte above 0x7F, so that the value's end and the marker cannot run
//    together into a false marker when the markers are turned into quotes.
//
// A row whose values hold no marker, no quote (other than the description's pairs), and in
// its bare columns no comma or line break comes out byte for byte as before.
namespace {

enum class Column { Bare, Quoted, Description };

// Byte by byte: a double quote is never part of a two-byte character, and readers of the file
// look at bytes.
std::string DoubleEveryQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t from = 0;
    for (std::size_t quote; (quote = text.find('"', from)) != std::string_view::npos;) {
        out.append(text.substr(from, quote + 1 - from));
        out += '"';
        from = quote + 1;
    }
    out.append(text.substr(from));
    return out;
}

std::string EvenQuoteRuns(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t from = 0;
    for (std::size_t quote; (quote = text.find('"', from)) != std::string_view::npos;) {
        std::size_t end = text.find_first_not_of('"', quote);
        if (end == std::string_view::npos) end = text.size();
        out.append(text.substr(from, end - from));
        if ((end - quote) % 2 != 0) out += '"';
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

// A marker on a character boundary; the byte search rules out most texts at once.
bool HoldsMarker(std::string_view value) {
    return value.find(kQuoteMarker) != std::string_view::npos && ContainsText(value, kQuoteMarker);
}

bool NeedsBareQuoting(std::string_view value) {
    return value.find_first_of(",\"\r\n") != std::string_view::npos || HoldsMarker(value);
}

void AppendValue(std::string& row, std::string_view value, Column kind) {
    if (kind == Column::Bare) {
        if (!NeedsBareQuoting(value)) {
            row.append(value);
            return;
        }
        row += '"';
        row += DoubleEveryQuote(ReplaceAll(value, kQuoteMarker, "\""));
        row += '"';
        return;
    }
    const bool plain = value.find('"') == std::string_view::npos && !HoldsMarker(value);
    std::string safe;
    std::string_view content = value;
    if (!plain) {
        safe = kind == Column::Description ? EvenQuoteRuns(value) : DoubleEveryQuote(value);
        safe = ReplaceAll(safe, kQuoteMarker, "\"\"");
        content = safe;
    }
    row.append(kQuoteMarker);
    row.append(content);
    const unsigned char last = content.empty() ? 0 : static_cast<unsigned char>(content.back());
    if (last == '|' || last == '*' || last >= 0x80) {
        row += '"';
    } else {
        row.append(kQuoteMarker);
    }
}

class RowBuilder {
public:
    void Bare(std::string_view value) { Add(value, Column::Bare); }
    void Quoted(std::string_view value) { Add(value, Column::Quoted); }
    void Description(std::string_view value) { Add(value, Column::Description); }
    std::string Finish() {
        row_ += "\r\n";
        return std::move(row_);
    }

private:
    void Add(std::string_view value, Column kind) {
        if (!first_) row_ += ',';
        first_ = false;
        AppendValue(row_, value, kind);
    }
    std::string row_;
    bool first_ = true;
};

std::string Row4(const ItemRecord& r, std::string_view picture, std::string_view id,
                 std::string_view mallHost) {
    RowBuilder b;
    b.Quoted(r.title);
    b.Bare(r.cid);
    b.Quoted(r.sellerCids);
    b.Bare("0");
    b.Quoted(r.state);
    b.Quoted(r.city);
    b.Quoted("1");
    b.Bare(r.price);
    b.Bare("0");
    b.Bare(r.num);
    b.Bare(r.validThru);
    b.Bare(r.freightPayer);
    b.Bare(r.postFee);
    b.Bare(r.emsFee);
    b.Bare(r.expressFee);
    b.Bare("");
    b.Bare("");
    b.Bare("0");
    b.Bare(r.hasWarranty);
    b.Bare("1");
    b.Bare("0");
    b.Bare("1");
    b.Quoted(r.listTime);
    b.Bare("");
    b.Description(r.desc);
    b.Bare("");
    b.Quoted(r.props);
    b.Bare("");
    b.Bare("");
    b.Bare("0");
    b.Bare("0");
    b.Quoted(r.modified);
    b.Bare(r.approveStatus);
    b.Bare("");
    b.Bare("0");
    b.Quoted(picture);
    b.Quoted("");
    b.Quoted(r.skuText);
    b.Quoted(r.inputPids);
    b.Quoted(r.inputStr);
    b.Quoted(r.outerId);
    b.Quoted(r.propertyAlias + ";");
    b.Bare("0");
    b.Quoted(id);
    b.Bare(id);
    std::string link = EndpointAddress(mallHost);
    link += "/item.htm?id=";
    link += id;
    link += "&";
    b.Quoted(link);
    return b.Finish();
}

std::string Row5(const ItemRecord& r, std::string_view picture, std::string_view id) {
    RowBuilder b;
    b.Quoted(r.title);
    b.Bare(r.cid);
    b.Quoted(r.sellerCids);
    b.Bare("1");
    b.Quoted(r.state);
    b.Quoted(r.city);
    b.Bare("1");
    b.Bare(r.price);
    b.Bare("0");
    b.Bare(r.num);
    b.Bare(r.validThru);
    b.Bare(r.freightPayer);
    b.Bare(r.postFee);
    b.Bare(r.emsFee);
    b.Bare(r.expressFee);
    b.Bare("0");
    b.Bare(r.hasWarranty);
    b.Bare("1");
    b.Bare("0");
    b.Quoted(r.listTime);
    b.Description(r.desc);
    b.Quoted(r.props);
    b.Bare("0");
    b.Bare("0");
    b.Quoted(r.modified);
    b.Bare(r.approveStatus);
    b.Bare("");
    b.Bare("0");
    b.Quoted(picture);
    b.Quoted("");
    b.Quoted(r.skuText);
    b.Quoted(r.inputPids);
    b.Quoted(r.inputStr);
    b.Quoted(r.outerId);
    b.Quoted(r.propertyAlias);
    b.Bare("0");
    b.Bare(id);
    b.Bare("0");
    b.Bare("2");
    b.Bare("");
    b.Bare("1");
    b.Bare("0");
    b.Bare("0");
    b.Bare(r.foodSecurityText);
    b.Quoted(r.features);
    b.Bare(r.itemSize);
    b.Bare(r.itemWeight);
    b.Quoted("");
    return b.Finish();
}

}  // namespace

std::string PackageHeader(PackageLayout layout) {
    static const std::string header4 = Gbk(
        "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
        "运费承担,平邮,EMS,快递,付款方式,支付宝,发票,保修,自动重发,放入仓库,橱窗推荐,开始时间,"
        "心情故事,宝贝描述,宝贝图片,宝贝属性,团购价,最小团购件数,邮费模版ID,会员打折,修改时间,"
        "上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,"
        "销售属性别名,代充类型,宝贝编号,数字ID,宝贝链接 \r\n");
    static const std::string header5 =
        "version 1.00" + std::string(47, ',') + "\r\n" +
        "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
        "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
        "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
        "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
        "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,"
        "user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,item_size,"
        "item_weight,wireless_desc\r\n" +
        Gbk("宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,"
            "有效期,"
            "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,"
            "邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,"
            "用户输入ID串,用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,"
            "账户名称,宝贝状态,闪电发货,新品,食品专项,尺码库,物流体积,物流重量,无线详情") +
        "\r\n";
    return layout == PackageLayout::Version4 ? header4 : header5;
}

std::string BuildPackageRow(const ItemRecord& record, std::string_view pictureField,
                            std::string_view itemNumber, PackageLayout layout,
                            std::string_view mallHost) {
    if (layout == PackageLayout::Version4) return Row4(record, pictureField, itemNumber, mallHost);
    if (layout == PackageLayout::Version5) return Row5(record, pictureField, itemNumber);
    return {};
}

std::string PackageText(std::string_view markedRows, PackageLayout layout) {
    return PackageHeader(layout) + ReplaceAll(markedRows, kQuoteMarker, "\"");
}

bool WritePackage(const JobState& job, PackageLayout layout, const std::string& savePath,
                  ActivityLog& log) {
    return WritePackage(job, layout, savePath, log, PackageMode::Overwrite, {}, nullptr);
}

bool WritePackage(const JobState& job, PackageLayout layout, const std::string& savePath,
                  ActivityLog& log, PackageMode mode, const std::string& pictureFolder,
                  std::string* cause) {
    std::string text = PackageText(job.TakePackageRows(), layout);
    std::vector<PackageRecord> added, merged;
    std::string problem;
    const bool split = SplitPackageRows(std::string_view(text).substr(PackageHeader(layout).size()),
                                        layout, added, problem);
    // Only a merge needs the rows one by one; a package that replaces the file is its text.
    bool ok = !savePath.empty() && (split || mode == PackageMode::Overwrite);
    if (savePath.empty()) problem = "no save path";
    // The pictures the package at the path names now: those no row of the new package names
    // go once it is in place. Overwriting also sweeps main pictures no row names.
    const ExistingPackage existing = ReadExistingPackage(savePath);
    std::vector<std::string> oldPictures;
    if (existing.kind == PackageFileKind::Ours && !pictureFolder.empty()) {
        for (const PackageRecord& row : existing.rows) {
            for (std::string& file : PictureFilesOfRow(row, *existing.layout, pictureFolder)) {
                oldPictures.push_back(std::move(file));
            }
        }
    }
    if (ok && mode == PackageMode::Append) {
        std::string reason;
        if (!CanAppendTo(existing, layout, savePath, reason)) {
            ok = false;
            problem = reason;
        } else if (existing.kind == PackageFileKind::Ours) {
            merged = MergePackageRows(existing.rows, added);
            text = PackageHeader(layout);
            for (const PackageRecord& row : merged) text += row.text;
        }
    }
    if (merged.empty()) merged = std::move(added);
    std::string writeCause;
    if (ok && WriteFileAtomically(savePath, text, &writeCause)) {
        log.Append(DateTimeText() + LinePackageWritten());
        if (!pictureFolder.empty()) {
            if (mode == PackageMode::Overwrite) {
                for (std::string& file : MainPictureFilesIn(pictureFolder)) {
                    oldPictures.push_back(std::move(file));
                }
            }
            RemovePicturesNotNamed(oldPictures, merged, layout, pictureFolder);
        }
        return true;
    }
    if (writeCause.empty()) writeCause = Utf8ToGbk(problem);
    if (cause) *cause = writeCause;
    log.Append(DateTimeText() + LinePackageWriteFailed(Utf8ToGbk(savePath), writeCause));
    return false;
}

}  // namespace tessaloom
