<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Velkor Vururure DNS - about and updates</title></head>
<body>
<h1>Velkor Vururure DNS</h1>
<p>Version 1.5. This is the demo's about and update page, served on loopback by scripts/run.</p>
<p>本页面是演示用的关于/更新页面。</p>
</body></html>
