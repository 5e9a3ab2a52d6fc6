// The forging scene: the intent on top, the written files as a stream of
// glowing particles (one cluster per source line) turning in the middle,
// and at the end a burst toward the point the built app lands on.
(function () {
  "use strict";

  var MAX_PARTICLES = 12000;
  var MAX_FILES_LISTED = 6;
  var native = null;

  function post(body) {
    if (native) native.receive(body);
  }
  // The page's messages keep the form other hosts of the page send.
  window.webkit = { messageHandlers: { forging: { postMessage: post } } };

  // Without WebGL (no GPU, or it is switched off) the same cloud is drawn
  // with the canvas's 2-D context.
  var canvas = document.getElementById("scene");
  var renderer = null;
  var flat = null;
  try {
    renderer = new THREE.WebGLRenderer({ canvas: canvas, alpha: true, antialias: true });
    renderer.setPixelRatio(window.devicePixelRatio || 1);
  } catch (error) {
    renderer = null;
    flat = canvas.getContext("2d");
  }
  var scene = new THREE.Scene();
  var camera = new THREE.PerspectiveCamera(55, 1, 0.1, 100);
  camera.position.z = 9;

  var positions = new Float32Array(MAX_PARTICLES * 3);
  var colors = new Float32Array(MAX_PARTICLES * 3);
  var geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(positions, 3));
  geometry.setAttribute("color", new THREE.BufferAttribute(colors, 3));
  geometry.setDrawRange(0, 0);
  var material = new THREE.PointsMaterial({ size: 0.05, vertexColors: true, transparent: true, opacity: 0.9,
                                            blending: THREE.AdditiveBlending, depthWrite: false });
  var cloud = new THREE.Points(geometry, material);
  scene.add(cloud);

  var count = 0;
  var resolving = null;

  function resize() {
    var width = window.innerWidth, height = window.innerHeight;
    if (renderer) {
      renderer.setSize(width, height, false);
    } else {
      canvas.width = width;
      canvas.height = height;
    }
    camera.aspect = width / Math.max(height, 1);
    camera.updateProjectionMatrix();
  }
  window.addEventListener("resize", resize);
  resize();

  // Each line becomes a small band of particles, its length the line's.
  function addLine(text) {
    var samples = Math.min(Math.max(text.trim().length, 1), 60);
    var radius = 2 + Math.random() * 2.5, angle = Math.random() * Math.PI * 2, lift = (Math.random() - 0.5) * 4;
    var hue = 0.62 + Math.random() * 0.18;
    var color = new THREE.Color().setHSL(hue, 0.8, 0.65);
    for (var i = 0; i < samples; i++) {
      var index = count % MAX_PARTICLES;
      var a = angle + i * 0.012;
      positions[index * 3] = Math.cos(a) * radius;
      positions[index * 3 + 1] = lift + (Math.random() - 0.5) * 0.08;
      positions[index * 3 + 2] = Math.sin(a) * radius;
      colors[index * 3] = color.r; colors[index * 3 + 1] = color.g; colors[index * 3 + 2] = color.b;
      count++;
    }
    geometry.attributes.position.needsUpdate = true;
    geometry.attributes.color.needsUpdate = true;
    geometry.setDrawRange(0, Math.min(count, MAX_PARTICLES));
    post({ type: "lineRasterized", text: text, samples: samples, particleCount: Math.min(count, MAX_PARTICLES) });
  }

  function listFile(path) {
    var list = document.getElementById("files");
    var row = document.createElement("div");
    row.textContent = path;
    list.appendChild(row);
    while (list.children.length > MAX_FILES_LISTED) list.removeChild(list.firstChild);
  }

  function frame(time) {
    cloud.rotation.y = time * 0.00012;
    cloud.rotation.x = Math.sin(time * 0.00007) * 0.2;
    if (resolving) {
      var t = Math.min((time - (resolving.start || (resolving.start = time))) / 1200, 1);
      var eased = t * t * (3 - 2 * t);
      cloud.scale.setScalar(1 - eased * 0.95);
      cloud.position.set(resolving.target.x * eased, resolving.target.y * eased, 0);
      material.opacity = 0.9 * (1 - eased);
      if (t >= 1 && !resolving.done) {
        resolving.done = true;
        post({ type: "burstComplete" });
      }
    }
    if (renderer) renderer.render(scene, camera);
    else drawFlat();
    requestAnimationFrame(frame);
  }

  var point = new THREE.Vector3();
  function drawFlat() {
    var width = canvas.width, height = canvas.height;
    flat.clearRect(0, 0, width, height);
    flat.globalCompositeOperation = "lighter";
    flat.globalAlpha = material.opacity;
    cloud.updateMatrixWorld();
    var shown = Math.min(count, MAX_PARTICLES);
    for (var i = 0; i < shown; i++) {
      point.set(positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]).applyMatrix4(cloud.matrixWorld).project(camera);
      if (point.z > 1) continue;
      flat.fillStyle = "rgb(" + Math.round(colors[i * 3] * 255) + "," + Math.round(colors[i * 3 + 1] * 255) + "," + Math.round(colors[i * 3 + 2] * 255) + ")";
      flat.beginPath();
      flat.arc((point.x + 1) * width / 2, (1 - point.y) * height / 2, 2.2, 0, Math.PI * 2);
      flat.fill();
    }
  }

  // A point on the screen, in the scene's plane at the cloud's depth.
  function scenePoint(x, y) {
    var ndc = new THREE.Vector3((x / window.screen.width) * 2 - 1, -(y / window.screen.height) * 2 + 1, 0.5);
    ndc.unproject(camera);
    var direction = ndc.sub(camera.position).normalize();
    var distance = -camera.position.z / direction.z;
    return camera.position.clone().add(direction.multiplyScalar(distance));
  }

  window.forgingScene = {
    setIntent: function (text) { document.getElementById("intent").textContent = text; },
    appendFile: function (path, content) {
      listFile(path);
      content.split("\n").forEach(function (line) { if (line.trim() !== "") addLine(line); });
      post({ type: "fileAdded", path: path, chars: content.length });
    },
    appendThinking: function (text) {
      var box = document.getElementById("thinking");
      box.textContent = (box.textContent + " " + text).slice(-600);
    },
    markResolving: function (x, y) { resolving = { target: scenePoint(x, y) }; },
    reset: function () {
      count = 0;
      resolving = null;
      geometry.setDrawRange(0, 0);
      cloud.scale.setScalar(1);
      cloud.position.set(0, 0, 0);
      material.opacity = 0.9;
      document.getElementById("intent").textContent = "";
      document.getElementById("files").textContent = "";
      document.getElementById("thinking").textContent = "";
    }
  };

  requestAnimationFrame(frame);
  new QWebChannel(qt.webChannelTransport, function (channel) {
    native = channel.objects.forging;
    post({ type: "ready" });
  });
})();
