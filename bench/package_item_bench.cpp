// One item's CPU work from the response bytes to its package row: a realistic item (a 100 KB
// description with 30 picture tags, 10 SKUs, 5 main and 3 property pictures). Requests are
// answered at the fetch seam from memory. With writes=0 the picture files are dropped at the
// write seam, so that only the engine's own work is measured; with writes=1 they are written
// to a folder in memory (/dev/shm where there is one) as in a run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "fixed_iterations.h"
#include "listing/item_list.h"
#include "package/item_worker.h"
#include "package/picture_file.h"
#include "package/run_context.h"
#include "support/gbk_text.h"

namespace {

using namespace tessaloom;

std::string ResponseOfItem() {
    std::string desc;
    const std::string filler =
        Gbk("&lt;p style=&quot;margin:0;&quot;&gt;纯棉面料，柔软亲肤，透气舒适，做工精细，"
            "版型修身显瘦&amp;nbsp;&amp;ldquo;店长推荐&amp;rdquo;&lt;/p&gt;\r\n");
    for (int i = 0; i < 30; ++i) {
        desc += "&lt;p&gt;&lt;IMG src=&quot;http://img.example/imgextra/i" + std::to_string(i) +
                "/T1abcdefghXXXXXXXX_!!0-item_pic" + std::to_string(i) +
                ".jpg&quot; align=&quot;absmiddle&quot;&gt;&lt;/p&gt;";
        while (desc.size() < static_cast<std::size_t>(i + 1) * 3400) desc += filler;
    }
    std::string skus;
    for (int i = 0; i < 10; ++i) {
        skus += "<sku><price>" + std::to_string(90 + i) + ".00</price><quantity>" +
                std::to_string(10 + i) + "</quantity><outer_id>A" + std::to_string(i) +
                "</outer_id><properties>1627207:2832" + std::to_string(i) +
                ";20509:28383</properties></sku>";
    }
    std::string mains, props;
    for (int i = 0; i < 5; ++i) {
        mains += "<item_img><url>http://img.example/bao/uploaded/m" + std::to_string(i) +
                 ".jpg</url></item_img>";
    }
    for (int i = 0; i < 3; ++i) {
        props += "<prop_img><properties>1627207:2832" + std::to_string(i) +
                 "</properties><url>http://img.example/bao/uploaded/p" + std::to_string(i) +
                 ".jpg</url></prop_img>";
    }
    return Gbk("<item_get_response><item><cid>162104</cid><seller_cids>,12,</seller_cids>"
               "<location><state>浙江</state><city>杭州</city></location>"
               "<title>秋款新特 帽子衬衫 戴帽子的女长袖衬衫2182#</title><price>99.00</price>"
               "<num>195</num><valid_thru>14</valid_thru><freight_payer>seller</freight_payer>"
               "<ems_fee>20.00</ems_fee><express_fee>15.00</express_fee><post_fee>10.00</post_fee>"
               "<list_time>2012-04-02 18:35:27</list_time><props>1632501:3975942;20667:29444"
               "</props><modified>2012-04-03 10:00:00</modified>"
               "<approve_status>onsale</approve_status><has_warranty>true</has_warranty><skus>") +
           skus + "</skus><property_alias>1627207:28320:red</property_alias><desc>" + desc +
           "</desc><item_imgs>" + mains + "</item_imgs><prop_imgs>" + props +
           "</prop_imgs></item></item_get_response>";
}

void ItemCpuWork(benchmark::State& state) {
    namespace fs = std::filesystem;
    // In memory where it can be, so that the disk does not weigh in.
    const testsupport::TempFolder temp(fs::exists("/dev/shm") ? std::string("/dev/shm")
                                                              : testsupport::TempParent());
    const fs::path folder = temp.Path();

    const std::string response = ResponseOfItem();
    const std::string picture = "\xFF\xD8\xFF\xE0" + std::string(2000, 'p');
    ItemList list;
    list.AppendRow({"item", "", "", "12903878803"});
    testsupport::CountingLog log;
    testsupport::RecordingEvents events;
    SettingsPage page;
    page.adjustPrice.checked = true;
    page.pricePercent = "120";
    page.unifyStock.checked = true;
    page.stockValue = "50";
    FixedSettings settings(
        page, ProgramOptions{PictureMode::AllDescriptionPictures, PictureFailurePolicy::Delete,
                             PackageLayout::Version5});
    CredentialList credentials = {{"k", "s"}};
    RunServices services;
    services.fetchItem = [&response](const std::string&, const Credential&, AnswerRoom&) {
        WebResult result;
        result.status = 200;
        result.body = response;
        return result;
    };
    services.fetchPicture = [&picture](const std::string&) {
        WebResult result;
        result.status = 200;
        result.body = picture;
        return result;
    };
    if (state.range(0) == 0) {
        services.writePicture = [](const std::string&, std::string_view) { return std::string(); };
    } else {
        services.writePicture = [](const std::string& path, std::string_view bytes) {
            return WritePictureFile(path, bytes);
        };
    }

    WorkerState worker;
    worker.thread = 1;
    worker.row = 1;
    worker.itemNumber = "12903878803";
    std::optional<RunContext> run;
    for (auto _ : state) {
        // One item's row, not a growing package: a run of its own for each item, made and
        // ended outside the measured time.
        state.PauseTiming();
        run.reset();
        run.emplace(list, log, settings, events, credentials,
                    RunSetup{.job = std::make_shared<JobState>(1),
                             .services = services,
                             .pictureFolder = folder.string(),
                             .mallHost = "mall.example"});
        state.ResumeTiming();
        worker.credentialCursor = 0;
        ProcessItem(worker, *run);
        benchmark::DoNotOptimize(worker.record.desc.data());
    }
    state.counters["answerBytes"] = static_cast<double>(response.size());
}
BENCHMARK(ItemCpuWork)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("writes")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

}  // namespace

BENCHMARK_MAIN();
