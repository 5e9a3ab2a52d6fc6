// Helpers a three.js scene may use: small builders over the wrapper's
// globals. The wrapper itself needs nothing from here.
(function () {
  window.kivArt = window.kivArt || {};
  const sculpt = {};
  // A mesh of `geometry` in a plain lit material of `color`, added to the scene.
  sculpt.mesh = function (geometry, color) {
    const material = new THREE.MeshStandardMaterial({ color: color === undefined ? 0xffffff : color });
    const mesh = new THREE.Mesh(geometry, material);
    if (typeof scene !== 'undefined') scene.add(mesh);
    return mesh;
  };
  // An ambient and a key light, so a standard material shows.
  sculpt.lights = function (intensity) {
    const level = intensity === undefined ? 1 : intensity;
    const ambient = new THREE.AmbientLight(0xffffff, 0.35 * level);
    const key = new THREE.DirectionalLight(0xffffff, 0.9 * level);
    key.position.set(3, 4, 5);
    if (typeof scene !== 'undefined') { scene.add(ambient); scene.add(key); }
    return { ambient: ambient, key: key };
  };
  window.kivArt.sculpt = sculpt;
})();
