#include "KivDesktop/Creations/Interactive3DPage.h"

#include "KivBase/Base64.h"

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

// Only the badge's text needs escaping: quotes stay, as the label is no attribute.
std::string escapedLabel(std::string_view label)
{
    std::string out;
    out.reserve(label.size());
    for (char c : label) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8">
<style>
html,body{{margin:0;height:100%;overflow:hidden;background:radial-gradient(circle at 50% 40%,#1a1d2a 0%,#06070d 70%);font-family:-apple-system,Helvetica,sans-serif;color:#cdd6e4;}}
#stage{{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;perspective:1400px;}}
#card{{max-width:88%;max-height:88%;border-radius:14px;box-shadow:0 30px 80px rgba(0,0,0,0.65), 0 0 0 1px rgba(255,255,255,0.06);transform-style:preserve-3d;transition:transform 220ms cubic-bezier(.2,.8,.2,1),box-shadow 220ms ease;cursor:grab;}}
#card.drag{{cursor:grabbing;transition:none;}}
#card img{{display:block;width:100%;height:auto;border-radius:14px;}}
.badge{{position:fixed;left:18px;top:14px;padding:5px 10px;border-radius:20px;background:rgba(0,0,0,.55);backdrop-filter:blur(10px);-webkit-backdrop-filter:blur(10px);font-size:11px;letter-spacing:.4px;color:#cdd6e4;border:1px solid rgba(255,255,255,.08);}}
.dot{{display:inline-block;width:6px;height:6px;border-radius:50%;background:{accent};margin-right:6px;position:relative;top:-1px;box-shadow:0 0 6px {accent};}}
.hint{{position:fixed;right:18px;bottom:14px;font-size:10px;letter-spacing:.4px;color:rgba(205,214,228,.45);}}
</style></head>
<body>
<div id="stage"><div id="card"><img src="data:image/png;base64,{image}" alt=""></div></div>
<div class="badge"><span class="dot"></span>{label}</div>
<div class="hint">drag to orbit · double-click to reset</div>
<script>
(function(){{
var stage=document.getElementById('stage'),card=document.getElementById('card');
var cur={{x:0,y:0}},target={{x:0,y:0}},dragging=false,start={{px:0,py:0,x:0,y:0}},idle=0;
window.addEventListener('mousemove',function(e){{
  if(dragging){{target.y=start.y+0.35*(e.clientX-start.px);target.x=start.x-0.35*(e.clientY-start.py);}}
  else{{var r=stage.getBoundingClientRect();var hx=(e.clientX-r.left)/r.width-0.5,hy=(e.clientY-r.top)/r.height-0.5;target.y=22*hx;target.x=-16*hy;}}
  idle=0;
}});
window.addEventListener('mousedown',function(e){{dragging=true;card.classList.add('drag');start={{px:e.clientX,py:e.clientY,x:cur.x,y:cur.y}};}});
window.addEventListener('mouseup',function(){{dragging=false;card.classList.remove('drag');}});
card.addEventListener('dblclick',function(){{target.x=0;target.y=0;}});
function frame(){{
  idle+=0.016;
  if(!dragging&&idle>1.5){{target.y=6*Math.sin(0.9*idle);target.x=3*Math.cos(0.7*idle);}}
  cur.x+=(target.x-cur.x)*0.1;cur.y+=(target.y-cur.y)*0.1;
  card.style.transform='rotateX('+cur.x.toFixed(2)+'deg) rotateY('+cur.y.toFixed(2)+'deg)';
  requestAnimationFrame(frame);
}}
requestAnimationFrame(frame);
}})();
</script>
</body></html>
)";

} // namespace

std::string kivInteractive3DHTML(std::string_view imageData, std::string_view label, std::string_view accent)
{
    return fmt::format(kPage, fmt::arg("accent", accent), fmt::arg("image", base::base64Encode(imageData)), fmt::arg("label", escapedLabel(label)));
}

} // namespace kiv::desktop
