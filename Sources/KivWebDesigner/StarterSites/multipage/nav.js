/*
 * Marks the current page in the primary navigation: every link of
 * nav.primary whose data-slug equals the body's data-page gets the class
 * "is-active". No router, nothing else.
 */
(function () {
  var slug = document.body.getAttribute('data-page');
  if (!slug)
    return;
  var links = document.querySelectorAll('nav.primary a');
  for (var i = 0; i < links.length; i++)
    if (links[i].getAttribute('data-slug') === slug)
      links[i].classList.add('is-active');
})();
