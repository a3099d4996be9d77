#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (run from anywhere; safe to run again).

The targets that split their input with FuzzedDataProvider take strings from the front, each
ended by a backslash and one other byte, and their small numbers and switches from the back.
"""
import os
import pathlib

FUZZ = pathlib.Path(__file__).resolve().parent
ROOT = FUZZ.parent
TESTDATA = ROOT / "tests" / "testdata"


def gbk(text):
    return text.encode("gbk")


def strings(*parts):
    """Strings as ConsumeRandomLengthString reads them back."""
    out = b""
    for part in parts:
        out += part.replace(b"\\", b"\\\\") + b"\\|"
    return out


def write(target, name, data):
    folder = FUZZ / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def xml_seeds():
    sources = [TESTDATA / "xml" / "item_gbk.xml", TESTDATA / "xml" / "item_utf8.xml",
               TESTDATA / "reference" / "error_response_samples.xml"]
    queries = strings(b"item_get_response/item/title", b"@1/@1/@2", b"@#3")
    for i, source in enumerate(sources):
        body = source.read_bytes()[:6000]
        for flags in (b"\x00\x00", b"\x01\x01"):  # split outside quotes, convert any encoding
            write("xml_load_query", f"{source.stem}_{flags[0]}", queries + body + flags)
    hand = [
        b'<?xml version="1.0" encoding="gb2312"?><a x="1" y = "2"><b>t</b><c/><![CDATA[<>]]></a>',
        b'<r><v><![CDATA[a]]]]><![CDATA[>b]]></v><w k="a=b"/></r>',
        b'<?xml encoding="utf-8"?><r>' + "中文".encode("utf-8") + b"</r>",
        b"<r a=\"x y\" b=\"<\"><!-- c --><?pi?><s>\xb0\xa1</s></r>",
        b"<r><s>@ABCDE,1.</s></r>",
    ]
    for i, body in enumerate(hand):
        write("xml_load_query", f"hand_{i}", strings(b"r/s", b"@1/@2", b"@#1") + body + b"\x00\x00")


def gbk_seeds():
    cases = [
        (b"\xb0\xa1", b"x", gbk("啊阿啊ab啊"), b"\x00\x01"),
        (b"ab", b"\xa1\xa1", gbk("xAB") + b"\x81ab" + gbk("　ab　"), b"\x00\x01"),
        (b"|", b"||", gbk("名称||ID||价格||地址"), b"\x00\x00"),
        (b"\x81", b"", b"\x81\x81\x81A\x81", b"\x03\x00"),
        (b"", b"-", gbk("　 trim me 　"), b"\x00\x00"),
        (b"taobao", b"TAOBAO", "图片 http://img.taobao.com/a.jpg".encode("utf-8"), b"\x00\x01"),
    ]
    for i, (what, to, text, tail) in enumerate(cases):
        write("gbk_text", f"case_{i}", strings(what, to) + text + tail)


def list_seeds():
    rows = [("女式衬衫", "1001", "59.00", "http://item.test/item.htm?id=1001"),
            ("男 鞋", "1002", "", "http://item.test/item.htm?id=1002")]
    text = "".join("||".join(r) + "\r\n" for r in rows)
    write("list_file", "two_rows", gbk(text))
    write("list_file", "mixed", gbk(text + "not a row\r\n\r\na||b||c\n") + b"x||\x81||y||z\r\r\n")
    write("list_file", "lf_only", gbk("　名称||1||2||3\n名称||4||5||6"))


def options_seeds():
    ini = ("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=2\r\n"
           "[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=120\r\nprice_num=2\r\nnum=100\r\n"
           "[REPLACE]\r\n1=旧\r\n2=\"引号\"\r\n3=\r\nto1=新\r\nto3=x\r\nto2= y \r\n"
           "[SAVE]\r\ntype=4\r\n")
    head = strings(b"REPLACE", b"to2", gbk("替换"), b"replace", b"1")
    write("options_file", "full", head + gbk(ini))
    write("options_file", "empty", strings(b"SAVE", b"type", b"5", b"SAVE", b"TYPE"))
    odd = b"; comment\n[dl_pic]\nDOWNLOAD = \xd5\xe6\n[DL_PIC]\nfall=1\n[  SAVE  ]\ntype='4'\n[PR_INFO"
    write("options_file", "odd", strings(b"DL_PIC", b"fall", b"3", b"dl_pic", b"download") + odd)


def listing_seeds():
    def page(items):
        return (gbk("<html><body>共搜索到<span>3</span>个符合条件的商品。<div>排序：人气</div>\n")
                + items + gbk("<div>到第<input>页</div></body></html>"))
    write("listing_extract", "ordinary", page(
        b'<a target="_blank" href="http://item.test/item.htm?id=11&spm=1" class="permalink" '
        b'style="">\n' + gbk("宝贝一") + b"\n   </a>&yen;</s><strong>12.50</strong>\n"))
    write("listing_extract", "wangpu", page(
        b'<a class="item-name" href="http://x/item.htm?id=21" target="_blank">' + gbk("旺铺")
        + b'</a><span class="c-price">8.00</span>'))
    write("listing_extract", "shopstreet", page(
        b'<a title="' + gbk("街上的宝贝") + b'"  href="http://x/item.htm?id=31" target="_blank">'
        + b"<strong>" + gbk("9.90 元") + b"</strong>"))
    write("listing_extract", "newtmall", page(
        b'<a class="item-name" data-x="1" href="http://m/item.htm?id=41&rn=9" target="_blank">'
        + gbk("天猫") + b'</a><span class="c-price">1.00</span>'))
    write("listing_extract", "no_area", gbk("<p>排序</p><a href=\"http://x/item.htm?id=1\">T</a>"))


def description_seeds():
    descs = [
        '<p>纯棉<IMG src="http://img.taobao.com/bao/a.jpg" width="1"></p>',
        '<img alt="x" src="http://img.example/图片/中.jpg?a=1&amp;b=2"/><IMG src="http://x/b.gif">',
        '<table background=""http://img.taobao.com/bg.png""><tr><td>背景</td></tr></table>',
        '<IMG src="http://a/1.jpg"><IMG src="http://a/1.jpg"><img SRC="http://taobao.a/2.jpg">',
    ]
    for i, desc in enumerate(descs):
        # mode, policy, taobao-only, download answers (from the back), then title and text.
        for tail in (b"\xff\xff\xff\xff\x00\x03\x00", b"\x00\x00\x00\x00\x01\x02\x01"):
            write("description_pictures", f"desc_{i}_{tail[-1]}",
                  strings(gbk("标题/.. 一")) + gbk(desc) + tail)


if __name__ == "__main__":
    os.chdir(ROOT)
    xml_seeds()
    gbk_seeds()
    list_seeds()
    options_seeds()
    listing_seeds()
    description_seeds()
