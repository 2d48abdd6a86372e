// The browser page's template: markup, style and script in one document.

#include "app/core/webdav/dav_browser_page.h"

namespace app::webdav {

// The double-brace and __SKELVAN_ marks must be replaced before the page is sent; those in the
// script stand where JavaScript values belong, so each needs a valid literal. render() picks the
// narrow layout up to 700 pixels and loads the root or current folder. loadList fetches 100
// entries at a time, using the count already loaded as the next offset, and continues once the
// "more" row is within 300 pixels of the tree's lower edge. Rows keep href, name and parent in
// data attributes, which rename, delete and the gallery rely on. The text must not contain the raw
// string's closing sequence.
const std::string_view kBrowserPageTemplate = R"PAGE(<!DOCTYPE html>
<html lang="{{htmlLang}}"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Orvandel Connect — {{titleSuffix}}</title>
<style>
:root{--bg:#fff;--fg:#1d2a22;--mut:#6b7a70;--line:#dfe6e1;--acc:#1f9d55;--sel:#e3f4ea;--card:#f6f8f7}
:root.dark{--bg:#131816;--fg:#e4ece7;--mut:#93a39a;--line:#2a332e;--acc:#34c273;--sel:#1d3527;--card:#1a201d}
*{box-sizing:border-box}body{margin:0;font:14px system-ui,sans-serif;background:var(--bg);color:var(--fg)}
header{padding:10px 14px;border-bottom:1px solid var(--line)}
.r1,.r2{display:flex;align-items:center;gap:10px}.r1 h1{margin:0;font-size:18px;color:var(--acc)}
.tag{color:var(--mut);font-size:12px}.sp{flex:1}
button,select,.btn{font:inherit;padding:5px 10px;border:1px solid var(--line);border-radius:6px;background:var(--card);color:var(--fg);cursor:pointer;text-decoration:none}
button:disabled{opacity:.45;cursor:default}a{color:var(--acc)}
#bar{display:flex;flex-wrap:wrap;gap:6px;align-items:center;padding:8px 14px;border-bottom:1px solid var(--line)}
#cur{font-family:monospace;color:var(--mut);margin-right:8px}#up{display:none}
#tip{padding:4px 14px;color:var(--mut);font-size:12px}
main{display:flex;height:calc(100vh - 150px)}#tree{width:290px;overflow:auto;border-right:1px solid var(--line)}
#view{flex:1;overflow:auto;padding:12px}ul{list-style:none;margin:0;padding-left:14px}#root{padding-left:4px}
.row{padding:3px 6px;border-radius:4px;cursor:pointer;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.row.sel{background:var(--sel)}.sz{color:var(--mut);font-size:12px;margin-left:6px}.mk{float:right;display:none}
.more,.note{color:var(--mut);padding:3px 6px}
#drop{position:fixed;inset:0;background:rgba(31,157,85,.18);display:none;align-items:center;justify-content:center;font-size:22px;border:3px dashed var(--acc)}
#help-modal{position:fixed;inset:0;background:rgba(0,0,0,.4);display:none;align-items:center;justify-content:center}
#help-modal .box{background:var(--bg);max-width:640px;padding:16px;border-radius:8px;max-height:90vh;overflow:auto}
.hint{color:var(--mut)}code{background:var(--card);padding:1px 4px;border-radius:3px}
#mbar{display:none;align-items:center;gap:8px;padding:6px 10px;border-bottom:1px solid var(--line)}#mname{flex:1;font-weight:600}
.stage{position:relative;background:var(--card);min-height:240px;display:flex;align-items:center;justify-content:center}
.stage img{max-width:100%;max-height:70vh;background:#999}.stage video{max-width:100%;max-height:70vh}
.stage video::-webkit-media-controls-fullscreen-button{display:none}
.stage pre{white-space:pre-wrap;width:100%;margin:0;padding:8px}.fs{position:absolute;top:6px;right:6px}
.gbar{display:flex;gap:6px;flex-wrap:wrap;margin:8px 0}.gt{font-weight:600;margin-bottom:6px}
body.narrow #tree{width:100%;border:0}body.narrow #view{display:none}body.narrow #mbar{display:flex}
body.narrow #cur,body.narrow #ren,body.narrow #del,body.narrow #tip{display:none}
body.narrow .mk{display:inline}body.narrow.viewing #tree,body.narrow.viewing #bar{display:none}
body.narrow.viewing #view{display:block}body:not(.viewing) #mact{display:none}
</style>__SKELVAN_ROSTYLE__
</head><body>
<header><div class="r1"><div><h1>Orvandel Connect</h1><div class="tag">{{tagline}}</div></div><span class="sp"></span>
<button id="theme" title="{{themeTitle}}"></button></div>
<div class="r2"><a id="devices" class="btn" hidden>‹ {{devices}}</a>
<a id="site" class="btn" href="https://orvandel.net/" target="_blank" rel="noopener" title="Orvandel Connect">🌐 orvandel.net</a>
<span class="sp"></span><button id="help">❓ {{btnHelp}}</button></div></header>
<div id="mbar"><button id="mback" title="{{back}}">‹</button><span id="mname"></span>
<span id="mact"><button id="mren" title="{{rename}}">✏</button><button id="mdel" title="{{delete}}">🗑</button></span></div>
<div id="bar"><span id="cur">/</span>
<label id="uplabel" class="btn">⬆ {{upload}}<input id="up" type="file" multiple></label>
<span id="prog"></span><button id="mkdir">＋ {{folder}}</button><button id="dlfolder">⬇ {{downloadZip}}</button>
<button id="ren" disabled>✏ {{rename}}</button><button id="del" disabled>🗑 {{delete}}</button>
<select id="sortmode" title="{{sortTitle}}"><option value="name">{{sortName}}</option><option value="time">{{sortTime}}</option><option value="size">{{sortSize}}</option></select>
<button id="sortdir" title="{{sortAsc}}">↓</button></div>
<div id="tip">⤵ {{dropTip}}</div>
<main><div id="tree"><ul id="root"></ul></div><div id="view"><div class="note">{{selectFile}}</div></div></main>
<div id="drop">{{dropHere}}</div>
<div id="help-modal"><div class="box"><h3>{{helpTitle}}</h3><div id="hbody"></div><button id="hclose">{{close}}</button></div></div>
<script>
"use strict";
const T=__SKELVAN_T__,AUTH=__SKELVAN_AUTH__,BASE=__SKELVAN_BASE__,DEVICES=__SKELVAN_DEVICES__,RO=__SKELVAN_RO__;
const $=id=>document.getElementById(id);
const KINDS=[["image","png jpg jpeg gif webp svg bmp heic heif avif","🖼"],["video","mp4 webm mov mkv m4v 3gp avi flv wmv ts m2ts mts mpg mpeg vob ogv","🎞"],["audio","mp3 wav ogg oga m4a aac flac opus","🎵"],["pdf","pdf","📕"],["text","txt md log json xml csv ini conf cfg yaml yml html htm css js ts dart py sh c h cpp java kt rs go sql","📝"]];
const REMUX="mkv avi flv wmv ts m2ts mts mpg mpeg vob ogv".split(" ");
let sortKey="name",sortDir="asc",sel=null,cur="/",narrow=false,gal=null,stack=[];
const ext=n=>{const i=n.lastIndexOf(".");return i<0?"":n.slice(i+1).toLowerCase()};
const kind=n=>{const e=ext(n);for(const k of KINDS)if(k[1].split(" ").includes(e))return k;return["other","","📄"]};
const viewable=n=>["image","video","audio","text"].includes(kind(n)[0]);
const url=h=>location.origin+BASE.replace(/\/$/,"")+h;
const esc=s=>String(s).replace(/[&<>"']/g,c=>"&#"+c.charCodeAt(0)+";");
const fmt=(t,v)=>t.replace("%s",v);
function size(n){if(!n)return"";let i=0;while(n>=1024&&i<T.units.length-1){n/=1024;i++}return(i?n.toFixed(1):String(Math.round(n)))+" "+T.units[i]}
async function api(method,href,opt={}){const h=Object.assign({},opt.headers||{});if(AUTH)h.Authorization=AUTH;
 const r=await fetch(url(href),{method,headers:h,body:opt.body});if(!r.ok)throw new Error("HTTP "+r.status);return r}
const fail=(t,e)=>alert(t+": "+(e&&e.message?e.message:e));
const parentOf=h=>{const s=h.replace(/\/$/,"");return s.slice(0,s.lastIndexOf("/")+1)||"/"};
function el(tag,cls,text){const e=document.createElement(tag);if(cls)e.className=cls;if(text!=null)e.textContent=text;return e}
async function page(href,offset){const q="json=1&offset="+offset+"&limit=100&sort="+sortKey+"&dir="+sortDir;
 const r=await api("GET",href+(href.includes("?")?"&":"?")+q,{headers:{Accept:"application/json"}});return r.json()}
function rowFor(e,folderHref,ul){const li=el("li");const d=el("div","row");d.dataset.href=e.href;d.dataset.name=e.name;
 d.dataset.dir=e.dir?"1":"";d.dataset.size=e.size;d.dataset.parent=folderHref;
 if(e.dir){d.append(el("span","tw","▸ "),el("span","nm",e.name),el("span","mk","›"))}
 else{d.append(el("span","",kind(e.name)[2]+" "),el("span","nm",e.name),el("span","sz",size(e.size)))}
 d.onclick=()=>clickRow(d,li);li.append(d);ul.append(li);return li}
async function loadList(ul,href){ul.textContent="";ul.dataset.href=href;let loaded=0,total=0,more=null,busy=false;
 const next=async()=>{busy=true;let p;try{p=await page(href,loaded)}catch(e){if(!loaded){ul.textContent="";ul.append(el("li","note",T.loadError))}busy=false;return}
  if(more)more.remove();total=p.total;for(const e of p.entries)rowFor(e,href,ul);loaded+=p.entries.length;
  if(!total)ul.append(el("li","note",T.empty));
  if(loaded<total&&p.entries.length){more=el("li","more",fmt(T.moreN,total-loaded));ul.append(more);busy=false;check()}else{more=null;busy=false}};
 const check=()=>{if(!more||busy)return;const t=$("tree").getBoundingClientRect(),m=more.getBoundingClientRect();if(m.top-t.bottom<300)next()};
 ul._check=check;await next()}
$("tree").addEventListener("scroll",()=>document.querySelectorAll("#tree ul").forEach(u=>u._check&&u._check()));
function select(d){document.querySelectorAll(".row.sel").forEach(r=>r.classList.remove("sel"));sel=d;if(d)d.classList.add("sel");$("ren").disabled=$("del").disabled=!d}
function setCur(h){cur=h;$("cur").textContent=decodeURIComponent(h)}
async function clickRow(d,li){if(narrow)return narrowOpen(d);
 if(d.dataset.dir){select(d);setCur(d.dataset.href);let ul=li.querySelector("ul");
  if(ul){ul.remove();d.querySelector(".tw").textContent="▸ ";return}
  ul=el("ul");li.append(ul);d.querySelector(".tw").textContent="▾ ";try{await loadList(ul,d.dataset.href)}catch(e){ul.textContent=T.errorShort}return}
 select(d);setCur(d.dataset.parent);openFile(d)}
function siblings(d){return[...document.querySelectorAll(".row")].filter(r=>r.dataset.parent===d.dataset.parent&&!r.dataset.dir&&viewable(r.dataset.name))}
function openFile(d){stopMedia();if(viewable(d.dataset.name)){const items=siblings(d).map(r=>({name:r.dataset.name,href:r.dataset.href,size:+r.dataset.size,parent:r.dataset.parent}));
 gal={items,i:Math.max(0,items.findIndex(x=>x.href===d.dataset.href))};showGallery()}else single(d)}
function single(d){const v=$("view");v.textContent="";v.append(el("div","gt",d.dataset.name+"  ·  "+size(+d.dataset.size)));
 if(kind(d.dataset.name)[0]==="pdf"){const f=el("iframe");f.src=url(d.dataset.href);f.style.cssText="width:100%;height:70vh;border:0";v.append(f)}else v.append(el("div","note",T.noPreview));
 const a=el("a","btn",T.download);a.href=url(d.dataset.href);a.download=d.dataset.name;v.append(a)}
function stopMedia(){document.querySelectorAll("#view video,#view audio").forEach(m=>{m.pause();m.removeAttribute("src");m.load()})}
function showGallery(){stopMedia();const v=$("view"),it=gal.items[gal.i],n=gal.items.length,k=kind(it.name)[0];v.textContent="";
 v.append(el("div","gt",it.name+"  ·  "+size(it.size)+(n>1?"   "+(gal.i+1)+"/"+n:"")));
 const bar=el("div","gbar");const prev=el("button","",("‹ "+T.back));prev.title=T.prevTitle;prev.onclick=()=>move(-1);
 const nx=el("button","",T.next+" ›");nx.title=T.nextTitle;nx.onclick=()=>move(1);if(n>1)bar.append(prev,nx);
 const stage=el("div","stage");
 if(k==="image"){const img=el("img");img.loading="lazy";img.src=url(it.href)+"?thumb=1";img.ondblclick=()=>full(stage);stage.append(img);
  const o=el("button","",T.original);o.title=T.originalTitle;o.onclick=()=>{o.textContent=T.loading;const f=new Image();f.onload=()=>{img.src=f.src;o.textContent=T.originalDone};f.onerror=()=>{o.textContent=T.original};f.src=url(it.href)};bar.append(o)}
 else if(k==="video"){const m=el("video");m.controls=true;m.playsInline=true;m.preload="metadata";m.setAttribute("controlslist","nofullscreen");m.src=url(it.href)+(REMUX.includes(ext(it.name))?"?remux=1":"");stage.append(m)}
 else if(k==="audio"){const m=el("audio");m.controls=true;m.src=url(it.href);stage.append(m)}
 else{const pre=el("pre","",T.loading);stage.append(pre);api("GET",it.href).then(r=>r.text()).then(t=>{pre.textContent=t.slice(0,1000000)},()=>{pre.textContent=T.readFailed})}
 const fsb=el("button","fs","⛶");fsb.title=T.fullscreenTitle;fsb.onclick=()=>full(stage);stage.append(fsb);
 const dl=el("a","btn",k==="image"?T.downloadOriginal:T.download);dl.href=url(it.href);dl.download=it.name;bar.append(dl);
 if(k==="image"){const c=el("a","btn",T.downloadCompressed);c.href=url(it.href)+"?thumb=2";c.download=it.name.replace(/\.[^.]*$/,"")+".jpg";bar.append(c)}
 if(!RO){const del=el("button","",T.delete);del.title=T.deleteFileTitle;del.onclick=()=>galleryDelete();bar.append(del)}
 v.append(bar,stage);
 stage.onwheel=e=>{if(n>1){e.preventDefault();move(e.deltaY>0?1:-1)}};
 let sx=0,sy=0;stage.ontouchstart=e=>{if(e.touches.length===1){sx=e.touches[0].clientX;sy=e.touches[0].clientY}};
 stage.ontouchend=e=>{const t=e.changedTouches[0],dx=t.clientX-sx,dy=t.clientY-sy;if(n>1&&Math.abs(dx)>48&&Math.abs(dx)>1.6*Math.abs(dy))move(dx<0?1:-1)}}
function full(s){if(document.fullscreenElement)document.exitFullscreen();else s.requestFullscreen&&s.requestFullscreen()}
function move(d){if(!gal)return;const n=gal.items.length;gal.i=(gal.i+d+n)%n;showGallery();if(narrow)$("mname").textContent=gal.items[gal.i].name}
async function galleryDelete(){const it=gal.items[gal.i];if(!confirm(fmt(T.confirmDelete,it.name)))return;
 try{await api("DELETE",it.href)}catch(e){return fail(T.deleteFailed,e)}
 await reloadFolder(it.parent);gal.items.splice(gal.i,1);if(!gal.items.length){gal=null;closeView();return}
 if(gal.i>=gal.items.length)gal.i=gal.items.length-1;showGallery()}
function closeView(){stopMedia();if(narrow){history.back();return}const v=$("view");v.textContent="";v.append(el("div","note",T.selectFile))}
async function reloadFolder(h){if(narrow){return loadList($("root"),h)}
 if(h==="/")return loadList($("root"),"/");const d=[...document.querySelectorAll(".row")].find(r=>r.dataset.href===h);
 const ul=d&&d.parentNode.querySelector("ul");if(ul)return loadList(ul,h);return loadList($("root"),"/")}
// Narrow screens: one screen per folder or file, kept in the browser's history.
function narrowShow(st){document.body.classList.toggle("viewing",st.view);$("mname").textContent=st.title}
async function narrowFolder(h,push){if(push)history.pushState({f:h},"");narrowShow({view:false,title:h==="/"?T.deviceFiles:decodeURIComponent(h.replace(/\/$/,"").split("/").pop())});
 setCur(h);select(null);await loadList($("root"),h)}
function narrowOpen(d){if(d.dataset.dir)return narrowFolder(d.dataset.href,true);sel=d;history.pushState({f:cur,v:d.dataset.href},"");narrowShow({view:true,title:d.dataset.name});openFile(d)}
addEventListener("popstate",e=>{if(!narrow)return;stopMedia();const s=e.state||{f:"/"};if(s.v)return;narrowFolder(s.f,false)});
$("mback").onclick=()=>history.back();
function render(){narrow=innerWidth<=700;document.body.classList.toggle("narrow",narrow);document.body.classList.remove("viewing");select(null);gal=null;stopMedia();
 $("view").textContent="";$("view").append(el("div","note",T.selectFile));
 if(narrow){history.replaceState({f:cur},"");narrowFolder(cur,false)}else{setCur("/");loadList($("root"),"/")}}
let wasNarrow=null;addEventListener("resize",()=>{const n=innerWidth<=700;if(n!==wasNarrow){wasNarrow=n;render()}});
// Actions.
async function uploadAll(files){const p=$("prog");try{for(let i=0;i<files.length;i++){p.textContent="⬆ "+(i+1)+"/"+files.length;
 const f=files[i];await api("PUT",cur+f.path.split("/").map(encodeURIComponent).join("/"),{body:f.file})}}
 catch(e){fail(T.uploadFailed,e)}p.textContent="";await reloadFolder(cur)}
$("up").onchange=async e=>{const fs=[...e.target.files].map(f=>({file:f,path:f.name}));e.target.value="";await uploadAll(fs)};
$("mkdir").onclick=async()=>{const n=prompt(T.newFolderPrompt,"");if(!n)return;try{await api("MKCOL",cur+encodeURIComponent(n))}catch(e){return fail(T.mkdirFailed,e)}await reloadFolder(cur)};
async function renameRow(d){const old=d.dataset.name,n=prompt(T.renamePrompt,old);if(!n||n===old)return false;
 const dest=url(d.dataset.parent+encodeURIComponent(n)+(d.dataset.dir?"/":""));
 try{await api("MOVE",d.dataset.href,{headers:{Destination:dest,Overwrite:"F"}})}catch(e){fail(T.renameFailed,e);return false}
 select(null);await reloadFolder(d.dataset.parent);return true}
async function deleteRow(d){if(!confirm(fmt(T.confirmDelete,d.dataset.name)))return false;try{await api("DELETE",d.dataset.href)}catch(e){fail(T.deleteFailed,e);return false}
 select(null);$("view").textContent="";$("view").append(el("div","note",T.selectFile));await reloadFolder(d.dataset.parent);return true}
$("ren").onclick=()=>sel&&renameRow(sel);$("del").onclick=()=>sel&&deleteRow(sel);
$("mren").onclick=async()=>{if(sel&&await renameRow(sel))history.back()};$("mdel").onclick=async()=>{if(sel&&await deleteRow(sel))history.back()};
$("dlfolder").onclick=()=>{const h=sel&&sel.dataset.dir?sel.dataset.href:cur;location.href=url(h)+(h.includes("?")?"&":"?")+"zip=1"};
$("sortmode").onchange=e=>{sortKey=e.target.value;narrow?loadList($("root"),cur):render()};
$("sortdir").onclick=()=>{sortDir=sortDir==="asc"?"desc":"asc";const b=$("sortdir");b.textContent=sortDir==="asc"?"↓":"↑";b.title=sortDir==="asc"?T.sortAsc:T.sortDesc;narrow?loadList($("root"),cur):render()};
document.addEventListener("keydown",e=>{const t=e.target.tagName;if(t==="INPUT"||t==="TEXTAREA"||t==="SELECT")return;
 if(gal&&(e.key==="ArrowLeft"||e.key==="ArrowRight")){const k=kind(gal.items[gal.i].name)[0];if(k==="image"||k==="text"||document.fullscreenElement){move(e.key==="ArrowRight"?1:-1);return}}
 if(narrow||(e.key!=="ArrowDown"&&e.key!=="ArrowUp"))return;const rows=[...document.querySelectorAll("#tree .row")].filter(r=>!r.dataset.dir&&r.offsetParent);if(!rows.length)return;
 e.preventDefault();let i=rows.indexOf(sel);i=i<0?(e.key==="ArrowDown"?0:rows.length-1):Math.max(0,Math.min(rows.length-1,i+(e.key==="ArrowDown"?1:-1)));rows[i].click();rows[i].scrollIntoView({block:"nearest"})});
// Drag and drop, folders included.
function readAll(reader){return new Promise(res=>{const out=[];const step=()=>reader.readEntries(b=>{if(!b.length)return res(out);out.push(...b);step()},()=>res(out));step()})}
async function walk(entry,prefix,out){if(entry.isFile){const f=await new Promise((res,rej)=>entry.file(res,rej));out.push({file:f,path:prefix+entry.name})}
 else if(entry.isDirectory){for(const c of await readAll(entry.createReader()))await walk(c,prefix+entry.name+"/",out)}}
let dragDepth=0;
addEventListener("dragenter",e=>{e.preventDefault();dragDepth++;if(RO)return;$("drop").textContent=T.dropInto+decodeURIComponent(cur);$("drop").style.display="flex"});
addEventListener("dragleave",()=>{if(--dragDepth<=0){dragDepth=0;$("drop").style.display="none"}});
addEventListener("dragover",e=>e.preventDefault());
addEventListener("drop",async e=>{e.preventDefault();dragDepth=0;$("drop").style.display="none";if(RO)return;
 const items=[...(e.dataTransfer.items||[])].map(i=>i.webkitGetAsEntry&&i.webkitGetAsEntry()).filter(Boolean);const out=[];
 if(items.length){for(const it of items)await walk(it,"",out)}else for(const f of e.dataTransfer.files)out.push({file:f,path:f.name});
 await uploadAll(out)});
// Theme, help, devices.
function applyTheme(dark){document.documentElement.classList.toggle("dark",dark);$("theme").textContent=dark?"☀":"🌙"}
const stored=localStorage.getItem("skelvan_theme");applyTheme(stored?stored==="dark":matchMedia("(prefers-color-scheme: dark)").matches);
$("theme").onclick=()=>{const dark=!document.documentElement.classList.contains("dark");localStorage.setItem("skelvan_theme",dark?"dark":"light");applyTheme(dark)};
$("help").onclick=()=>{$("hbody").innerHTML=T.helpBody.split("{o}").join(esc(location.origin)).split("{h}").join(esc(location.host));$("help-modal").style.display="flex"};
$("hclose").onclick=()=>{$("help-modal").style.display="none"};$("help-modal").onclick=e=>{if(e.target===$("help-modal"))$("help-modal").style.display="none"};
if(DEVICES){$("devices").hidden=false;$("devices").href=location.origin+DEVICES}
wasNarrow=innerWidth<=700;render();
</script></body></html>
)PAGE";

}  // namespace app::webdav
