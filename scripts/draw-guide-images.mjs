// Draws the server-opening guide's screenshots (app/shell/ui/kaiqu-img/*.png) and the
// material-stitching tool's icon (app/shell/ui/icon-mat-stitch.ico) from markup of our
// own, rendered by Debian's Chromium at each picture's exact pixel size. The pictures
// are committed; run this again after changing a drawing:
//   node scripts/draw-guide-images.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.join(root, 'app/shell/ui/kaiqu-img');

const CSS = `
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; overflow: hidden; }
body { font: 12px "Microsoft YaHei UI", "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; color: #1f2733; background: #e9edf2; }
.win { height: 100%; display: flex; flex-direction: column; background: #f5f7fa; border: 1px solid #8c98a8; }
.cap { flex: 0 0 30px; display: flex; align-items: center; gap: 8px; padding: 0 10px; color: #fff;
  background: linear-gradient(#3d6fb6, #2b5597); font-weight: bold; }
.cap .logo { width: 16px; height: 16px; border-radius: 4px; background: linear-gradient(135deg, #ffd76e, #ff7a45); }
.cap .ctl { margin-left: auto; display: flex; gap: 12px; font-weight: normal; opacity: .9; }
.menu { flex: 0 0 26px; display: flex; gap: 18px; align-items: center; padding: 0 12px; background: #fff; border-bottom: 1px solid #cfd6df; }
.menu span.on { color: #2b5597; font-weight: bold; border-bottom: 2px solid #2b5597; padding-bottom: 3px; }
.body { flex: 1 1 auto; padding: 10px 12px; display: flex; flex-direction: column; gap: 8px; min-height: 0; }
fieldset { border: 1px solid #c3ccd8; border-radius: 4px; margin: 0; padding: 6px 10px 8px; background: #fff; }
legend { color: #2b5597; font-weight: bold; padding: 0 4px; }
.row { display: flex; align-items: center; gap: 8px; margin: 5px 0; }
.row label { flex: 0 0 var(--lw, 92px); text-align: right; color: #44505f; }
.in { flex: 1 1 auto; height: 22px; border: 1px solid #aab6c4; border-radius: 2px; background: #fff; padding: 2px 6px; white-space: nowrap; overflow: hidden; }
.in.short { flex: 0 0 70px; }
.in.auto { background: #eef6ee; color: #2d7a3a; }
.btn { display: inline-block; height: 24px; line-height: 22px; padding: 0 12px; border: 1px solid #8fa1b8; border-radius: 3px;
  background: linear-gradient(#ffffff, #e3e8ef); white-space: nowrap; }
.btn.pri { color: #fff; border-color: #2b5597; background: linear-gradient(#4d80c8, #2b5597); }
.btn.red { color: #fff; border-color: #a22a20; background: linear-gradient(#e0564a, #b5362a); }
.chk::before { content: "☑ "; color: #2b5597; }
.unchk::before { content: "☐ "; color: #6a7686; }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { border: 1px solid #cfd6df; padding: 3px 6px; text-align: left; white-space: nowrap; }
th { background: #e6ebf2; font-weight: normal; color: #44505f; }
tr.sel td { background: #dbe8fb; }
.ok { color: #2d8a3e; } .bad { color: #c0392b; } .dim { color: #7a8594; }
.tabs { display: flex; gap: 2px; border-bottom: 1px solid #aab6c4; }
.tabs span { padding: 4px 14px; border: 1px solid #aab6c4; border-bottom: 0; border-radius: 3px 3px 0 0; background: #e3e8ef; }
.tabs span.on { background: #fff; color: #2b5597; font-weight: bold; }
.bar { display: flex; gap: 8px; align-items: center; }
.grow { flex: 1 1 auto; }
.status { flex: 0 0 22px; display: flex; align-items: center; gap: 16px; padding: 0 10px; background: #e3e8ef; border-top: 1px solid #cfd6df; color: #44505f; }
.plain { height: 100%; padding: 10px; background: #fff; border: 1px solid #aab6c4; }
.site { height: 100%; background: #14161c; color: #d8d2c4; padding: 14px 18px; font-size: 13px; }
.site h3 { margin: 0 0 10px; color: #f0c86a; font-size: 16px; }
.site .zone { display: flex; justify-content: space-between; padding: 6px 10px; border-bottom: 1px solid #2c3038; }
.site .zone b { color: #ffd76e; } .site .zone .hot { color: #ff6b5b; }
.site .pager { margin-top: 8px; display: flex; gap: 6px; } .site .pager span { padding: 2px 8px; border: 1px solid #3a3f4a; border-radius: 3px; }
.site .pager span.on { border-color: #f0c86a; color: #f0c86a; }
`;

const field = (label, value, cls = '') => `<div class="row"><label>${label}</label><div class="in ${cls}">${value}</div></div>`;
const table = (cols, rows, sel = -1) => `<table><tr>${cols.map((c) => `<th>${c}</th>`).join('')}</tr>${
  rows.map((r, i) => `<tr${i === sel ? ' class="sel"' : ''}>${r.map((c) => `<td>${c}</td>`).join('')}</tr>`).join('')}</table>`;
const win = (title, menu, body, status = '') => `<div class="win">
  <div class="cap"><span class="logo"></span>${title}<span class="ctl"><span>—</span><span>□</span><span>✕</span></span></div>
  ${menu ? `<div class="menu">${menu.map((m, i) => `<span${m.startsWith('*') ? ' class="on"' : ''}>${m.replace(/^\*/, '')}</span>`).join('')}</div>` : ''}
  <div class="body">${body}</div>
  ${status ? `<div class="status">${status}</div>` : ''}
</div>`;

const MENU = ['*主页', '基础配置', '临时任务', '任务列表', '端口检测', '帮助'];
const zones = (from, n, day0) => Array.from({ length: n }, (_, i) =>
  [`${from + i}区`, `2027-01-${String(day0 + i).padStart(2, '0')} 19:00`, `${7000 + (from + i) * 10}`, i % 3 === 0 ? '<span class="ok">运行中</span>' : '<span class="dim">待开启</span>']);

const step = (n, title) => `<div class="tabs">${['游戏配置', '开区合区排程', '列表配置与发布'].map((t, i) =>
  `<span${i + 1 === n ? ' class="on"' : ''}>第${i + 1}步 ${t}</span>`).join('')}</div>`;

const taskCols = ['编号', '任务', '区服', '执行时间', '状态'];
const taskList = (tab, rows) => win('开区合区助手 - 任务列表', ['主页', '基础配置', '临时任务', '*任务列表', '端口检测'],
  `<div class="tabs">${['计划任务', '临时任务', '历史任务'].map((t) => `<span${t === tab ? ' class="on"' : ''}>${t}</span>`).join('')}</div>
   <div class="bar"><span>日期</span><div class="in short">2027-01-08</div><span>至</span><div class="in short">2027-01-15</div>
     <span class="grow"></span><span class="btn">刷新</span><span class="btn pri">新增</span><span class="btn red">删除</span></div>
   ${table(taskCols, rows, 1)}`, `共 ${rows.length} 条`);

const PICTURES = [
  ['1.png', 608, 537, win('开区合区助手 V3.6', MENU, `
    <fieldset><legend>① 主页参数与状态</legend>
      ${field('通讯密钥', 'a7f3-92c1-5e8d-40b6-e21f', 'auto')}
      <div class="row"><label>调试模式</label><span class="unchk">开启调试日志</span></div>
      ${table(['子网关', '地址', '状态', '在线'], [
        ['子网关1', '127.0.0.1:7100', '<span class="ok">已连接</span>', '128'],
        ['子网关2', '127.0.0.1:7110', '<span class="ok">已连接</span>', '96'],
        ['子网关3', '127.0.0.1:7120', '<span class="bad">未连接</span>', '0'],
        ['子网关4', '127.0.0.1:7130', '<span class="ok">已连接</span>', '41']])}
    </fieldset>
    <fieldset><legend>② 一键引擎管理</legend>
      <div class="bar"><span class="btn pri">一键启动全部引擎</span><span class="btn red">一键关闭全部引擎</span></div>
      <div class="row dim">服务器重启后点“一键启动”;重启前点“一键关闭”,所有区的引擎按顺序处理。</div>
    </fieldset>`, '网关运行中 · 4 个子网关 · 3 个在线')],
  ['1.01.png', 608, 677, win('开区合区助手 - 基础配置', ['主页', '*基础配置', '临时任务', '任务列表', '端口检测'], `
    ${step(1)}
    <fieldset><legend>游戏配置管理</legend>
      ${field('母包目录', 'D:\\MirServer\\母包', 'auto')}
      ${field('游戏名称', '热血传奇·怀旧')}
      ${field('服务器地址', '203.0.113.25')}
      ${field('数据库端口', '1433 (建议)', '')}
      ${field('游戏端口', '7000 (建议)')}
      ${field('网关端口', '7100')}
      ${field('合区工具', 'D:\\Tools\\合区工具.exe', 'auto')}
      ${field('引擎控制台', 'D:\\MirServer\\控制台.exe', 'auto')}
      ${field('清理批处理', 'D:\\MirServer\\清理.bat')}
    </fieldset>
    <div class="bar"><span class="grow"></span><span class="btn">自动检测</span><span class="btn pri">保存并下一步</span></div>`)],
  ['1.02.png', 608, 677, win('开区合区助手 - 基础配置', ['主页', '*基础配置', '临时任务', '任务列表', '端口检测'], `
    ${step(2)}
    <fieldset><legend>每日排程</legend>
      ${field('每日开区数', '2')}${field('开区时间', '10:00 / 19:00')}${field('合区时间', '05:30')}</fieldset>
    <fieldset><legend>战区模式</legend>
      <div class="row"><label>启用战区</label><span class="chk">每 10 个区为一个战区</span></div></fieldset>
    <fieldset><legend>合区节奏</legend>
      ${field('合区方式', '递增间隔 (3天 → 5天 → 7天)')}${field('单次合区上限', '4 个区')}</fieldset>
    <fieldset><legend>端口与数据保留</legend>
      ${field('端口范围', '7000 - 7999 (自动分配)', 'auto')}${field('合区数据保留', '15 天')}</fieldset>
    <fieldset><legend>排程预览</legend>${table(['日期', '开区', '合区'], [
      ['01-08', '11区 12区', '—'], ['01-09', '13区 14区', '1区+2区+3区'], ['01-10', '15区 16区', '—']])}</fieldset>`)],
  ['1.021.png', 318, 128, `<div class="plain">${table(['战区', '区服'], [
    ['第一战区', '1区 - 10区'], ['第二战区', '11区 - 20区'], ['第三战区', '21区 - 24区']])}</div>`],
  ['1.03.png', 608, 677, win('开区合区助手 - 基础配置', ['主页', '*基础配置', '临时任务', '任务列表', '端口检测'], `
    ${step(3)}
    <fieldset><legend>真实列表配置</legend>
      <div class="row"><label>发布方式</label><span class="chk">本地目录</span><span class="unchk">FTP 上传</span></div>
      ${field('列表目录', 'D:\\wwwroot\\serverlist')}</fieldset>
    <fieldset><legend>FTP设置</legend>
      ${field('FTP地址', 'ftp.example.net:21')}${field('账号', 'listuser')}
      <div class="bar"><span class="grow"></span><span class="btn">一键测试</span></div></fieldset>
    <fieldset><legend>列表模版编辑</legend>
      ${field('区名模版', '{区号}区 {区名}')}${field('时间模版', '{月}-{日} {时}:{分} 开放')}</fieldset>
    <fieldset><legend>合区分页显示</legend>
      <div class="row"><label>合区显示</label><span class="chk">独立分页</span><span class="unchk">分页折叠</span></div></fieldset>
    <div class="bar"><span class="btn">预览列表</span><span class="grow"></span><span class="btn">生成子网关</span><span class="btn pri">发布</span></div>`)],
  ['1.031.png', 568, 165, `<div class="plain">
    <div class="row"><label>发布方式</label><span class="chk">本地目录</span><span class="unchk">FTP 上传</span></div>
    ${field('列表目录', 'D:\\wwwroot\\serverlist')}${field('列表文件', 'serverlist.txt', 'auto')}
    <div class="bar"><span class="grow"></span><span class="btn">浏览...</span><span class="btn pri">保存</span></div></div>`],
  ['1.032.png', 568, 165, `<div class="plain">
    <div class="row"><label>发布方式</label><span class="unchk">本地目录</span><span class="chk">FTP 上传</span></div>
    ${field('FTP地址', 'ftp.example.net:21')}${field('账号 / 密码', 'listuser / ••••••••')}
    <div class="bar"><span class="grow"></span><span class="btn">一键测试</span><span class="btn pri">保存</span></div></div>`],
  ['1.05.png', 841, 462, `<div class="site"><h3>热血传奇·怀旧 — 开区列表</h3>
    ${zones(11, 8, 8).map((z) => `<div class="zone"><b>${z[0]}</b><span>${z[1]} 开放</span><span class="${z[3].includes('运行') ? 'hot' : ''}">${z[3].includes('运行') ? '火爆开启' : '即将开放'}</span></div>`).join('')}
    <div class="pager"><span class="on">新区</span><span>合区</span><span>全部</span></div></div>`],
  ['1.033.png', 556, 200, `<div class="site"><h3>合区列表 · 独立分页</h3>
    <div class="zone"><b>1区+2区+3区</b><span>合并为 1区</span><span>01-09 05:30</span></div>
    <div class="zone"><b>4区+5区</b><span>合并为 4区</span><span>01-12 05:30</span></div>
    <div class="pager"><span>新区</span><span class="on">合区</span></div></div>`],
  ['1.034.png', 556, 200, `<div class="site"><h3>开区列表 · 合区折叠</h3>
    <div class="zone"><b>1区 ▸</b><span>含 2区 3区 (已合并)</span><span>01-09</span></div>
    <div class="zone"><b>4区 ▸</b><span>含 5区 (已合并)</span><span>01-12</span></div>
    <div class="zone"><b>6区</b><span>01-06 19:00 开放</span><span class="hot">火爆开启</span></div></div>`],
  ['2.01.png', 526, 535, win('开区合区助手 - 临时任务', ['主页', '基础配置', '*临时任务', '任务列表'], `
    <div class="tabs"><span class="on">临时架区</span><span>临时合区</span></div>
    <fieldset><legend>临时架区</legend>
      ${field('区号', '25')}${field('区名', '国庆活动区')}${field('开放时间', '2027-01-10 20:00')}
      ${field('游戏端口', '7250', 'auto')}${field('网关端口', '7350', 'auto')}
      <div class="row"><label>写入列表</label><span class="chk">同步到开区列表</span></div></fieldset>
    <div class="bar"><span class="grow"></span><span class="btn">取消</span><span class="btn pri">添加临时架区</span></div>`)],
  ['2.02.png', 526, 535, win('开区合区助手 - 临时任务', ['主页', '基础配置', '*临时任务', '任务列表'], `
    <div class="tabs"><span>临时架区</span><span class="on">临时合区</span></div>
    <fieldset><legend>临时合区</legend>
      ${field('主区', '6区')}${field('被合区', '7区, 8区')}${field('执行时间', '2027-01-11 05:30')}
      <div class="row"><label>合区前</label><span class="chk">自动关闭相关引擎</span></div>
      <div class="row"><label>合区后</label><span class="chk">更新开区列表</span></div></fieldset>
    ${table(['区服', '人数', '状态'], [['6区', '212', '<span class="ok">运行中</span>'], ['7区', '64', '<span class="ok">运行中</span>'], ['8区', '31', '<span class="ok">运行中</span>']])}
    <div class="bar"><span class="grow"></span><span class="btn">取消</span><span class="btn pri">添加临时合区</span></div>`)],
  ['3.01.png', 656, 426, taskList('计划任务', [
    ['101', '开区', '17区', '2027-01-11 10:00', '<span class="dim">等待</span>'],
    ['102', '开区', '18区', '2027-01-11 19:00', '<span class="dim">等待</span>'],
    ['103', '合区', '4区+5区', '2027-01-12 05:30', '<span class="dim">等待</span>'],
    ['104', '开区', '19区', '2027-01-12 10:00', '<span class="dim">等待</span>']])],
  ['3.02.png', 656, 426, taskList('临时任务', [
    ['201', '临时架区', '25区', '2027-01-10 20:00', '<span class="dim">等待</span>'],
    ['202', '临时合区', '6区+7区+8区', '2027-01-11 05:30', '<span class="dim">等待</span>']])],
  ['3.03.png', 656, 426, taskList('历史任务', [
    ['88', '开区', '15区', '2027-01-10 10:00', '<span class="ok">成功</span>'],
    ['89', '开区', '16区', '2027-01-10 19:00', '<span class="ok">成功</span>'],
    ['90', '合区', '1区+2区+3区', '2027-01-09 05:30', '<span class="ok">成功</span>'],
    ['91', '开区', '14区', '2027-01-09 19:00', '<span class="bad">失败: 端口占用</span>']])],
  ['5.01.png', 791, 511, win('开区合区助手 - 端口检测', ['主页', '基础配置', '临时任务', '任务列表', '*端口检测'], `
    <fieldset><legend>显示选项</legend><div class="bar"><span class="chk">只显示被占用端口</span><span class="unchk">显示空闲端口</span><span class="chk">显示程序路径</span></div></fieldset>
    <fieldset><legend>检测端口段</legend><div class="bar">
      <span>数据库</span><div class="in short">1433</div><span>游戏</span><div class="in short">7000-7999</div>
      <span>网关</span><div class="in short">7100-7399</div><span>登录</span><div class="in short">7400-7499</div>
      <span class="grow"></span><span class="btn pri">开始检测</span></div></fieldset>
    <fieldset><legend>检测结果</legend>${table(['端口', '状态', '进程', '程序路径'], [
      ['7000', '<span class="bad">占用</span>', 'M2Server.exe', 'D:\\MirServer\\1区\\Mir200\\M2Server.exe'],
      ['7100', '<span class="bad">占用</span>', 'RunGate.exe', 'D:\\MirServer\\1区\\RunGate\\RunGate.exe'],
      ['7110', '<span class="bad">占用</span>', 'RunGate.exe', 'D:\\MirServer\\2区\\RunGate\\RunGate.exe'],
      ['7250', '<span class="ok">空闲</span>', '—', '—'],
      ['7400', '<span class="bad">占用</span>', 'LoginSrv.exe', 'D:\\MirServer\\LoginSrv\\LoginSrv.exe']])}</fieldset>`, '检测完成 · 占用 4 个 · 空闲 1 个')],
];

// The tool icon: a 2 x 2 sheet of material tiles being joined, on a rounded tile.
const ICON = `<div style="width:64px;height:64px;border-radius:12px;background:linear-gradient(135deg,#ffb356,#e0362c);position:relative">
  ${[[10, 10, '#fff3d6'], [34, 10, '#ffe0a3'], [10, 34, '#ffe0a3'], [34, 34, '#fff3d6']].map(([x, y, c]) =>
    `<div style="position:absolute;left:${x}px;top:${y}px;width:20px;height:20px;border-radius:3px;background:${c};box-shadow:0 1px 2px rgba(0,0,0,.35)"></div>`).join('')}
  <div style="position:absolute;left:30px;top:8px;width:4px;height:48px;background:repeating-linear-gradient(#7a1c12 0 4px,transparent 4px 8px)"></div>
</div>`;

// A one-image .ico whose image is a PNG (read by every Windows since Vista and by browsers).
function icoFromPng(png, size) {
  const head = Buffer.alloc(22);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(1, 4);
  head.writeUInt8(size, 6);
  head.writeUInt8(size, 7);
  head.writeUInt16LE(1, 10);
  head.writeUInt16LE(32, 12);
  head.writeUInt32LE(png.length, 14);
  head.writeUInt32LE(22, 18);
  return Buffer.concat([head, png]);
}

const browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: ['--disable-gpu', '--font-render-hinting=none'] });
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 });
  fs.mkdirSync(outDir, { recursive: true });
  for (const [name, w, h, body] of PICTURES) {
    await page.setViewportSize({ width: w, height: h });
    await page.setContent(`<!doctype html><meta charset="utf-8"><style>${CSS}</style><body>${body}</body>`);
    await page.screenshot({ path: path.join(outDir, name), clip: { x: 0, y: 0, width: w, height: h } });
  }
  await page.setViewportSize({ width: 64, height: 64 });
  await page.setContent(`<!doctype html><meta charset="utf-8"><style>html,body{margin:0;background:transparent}</style><body>${ICON}</body>`);
  const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: 64, height: 64 } });
  fs.writeFileSync(path.join(root, 'app/shell/ui/icon-mat-stitch.ico'), icoFromPng(png, 64));
} finally {
  await browser.close();
}
console.log(`drew ${PICTURES.length} guide pictures in ${path.relative(root, outDir)} and icon-mat-stitch.ico`);
