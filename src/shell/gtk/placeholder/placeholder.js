document.getElementById('env').addEventListener('click', () => {
  const out = document.getElementById('out');
  window.__TRELLION_BRIDGE__
    .invoke('app_environment')
    .then((env) => (out.textContent = JSON.stringify(env, null, 2)))
    .catch((err) => (out.textContent = 'Error: ' + err));
});
