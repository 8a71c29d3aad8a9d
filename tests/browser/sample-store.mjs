// A store as a merchant would fill it, in three languages, with pictures, options, stock and a few
// texts that carry markup, which every page must show as text.
export const storeID = 'darlina00001';
export const injected = '<img src=x id=pwn onerror="window.pwned=1">';

const pic = (n) => `${n.padEnd(10, '0').slice(0, 10)}.jpg`;
export const pictures = {
  [storeID]: {
    [pic('shirt')]: 'shirt.jpg', [pic('shoe')]: 'shoe.jpg', [pic('bag')]: 'bag.jpg',
    [pic('perfume')]: 'perfume.jpg', [pic('watch')]: 'watch.jpg', [pic('glasses')]: 'glasses.jpg',
    [pic('headphones')]: 'headphones.jpg', [pic('bottle')]: 'bottle.jpg',
  },
};

const opt = (id, label, price = 0, stock) =>
  ({ id, label, price, ...(stock === undefined ? {} : { variant: 7, stock }) });
const item = (id, name, category, price, extra = {}) => ({
  id, name, category, price, oldPrice: 0, images: [], description: '', hidden: false,
  options: [opt(`${id.slice(0, 4)}o1`, '')], createdAt: 1, tr: {}, ...extra,
});

export function sampleStore(overrides = {}) {
  return {
    id: storeID,
    title: 'دار لينا',
    theme: 'classic',
    tagline: 'ملابس وإكسسوارات مختارة بعناية، توصيل لكل الولايات',
    announcement: 'الدفع عند الاستلام · التوصيل إلى جميع الولايات',
    about: 'متجر عائلي من وهران منذ 2019.\n- منتجات أصلية\n- تبديل خلال 7 أيام',
    currency: 'دج',
    whatsapp: '0550 12 34 56',
    phone: '0550123456',
    facebook: 'https://facebook.com/darlina',
    instagram: 'https://instagram.com/darlina',
    tiktok: '',
    deliveryMode: 'flat',
    deliveryFee: 400,
    wilayas: [],
    font: '',
    langs: ['ar', 'fr', 'en'],
    tr: {
      fr: { title: 'Dar Lina', tagline: 'Vêtements et accessoires choisis avec soin, livrés dans toutes les wilayas', about: 'Boutique familiale à Oran depuis 2019.\n- Produits authentiques\n- Échange sous 7 jours' },
      en: { title: 'Dar Lina', tagline: 'Hand-picked clothes and accessories, delivered to every wilaya' },
    },
    items: [
      item('shirt001', 'قميص قطني كلاسيكي', 'ملابس', 2800, {
        oldPrice: 3500, images: [pic('shirt'), pic('bottle')],
        description: 'قميص من القطن المصري الناعم.\n- مقاس عادي\n- غسيل في الماء البارد\n\nمتوفر بثلاثة مقاسات.',
        options: [opt('shs001', 'S', 0, 0), opt('shm001', 'M', 0, 3), opt('shl001', 'L', 3000, 12)],
        tr: { fr: { name: 'Chemise en coton classique', category: 'Vêtements', description: 'Chemise en coton égyptien doux.\n- Coupe normale\n- Lavage à froid' }, en: { name: 'Classic cotton shirt', category: 'Clothing' } },
      }),
      item('shoe0001', 'حذاء رياضي أبيض', 'أحذية', 6500, {
        images: [pic('shoe')],
        options: [opt('sh4001', '40'), opt('sh4101', '41'), opt('sh4201', '42', 6900)],
        tr: { fr: { name: 'Baskets blanches', category: 'Chaussures' }, en: { name: 'White sneakers', category: 'Shoes' } },
      }),
      item('bag00001', 'حقيبة يد جلدية', 'إكسسوارات', 4200, {
        oldPrice: 5200, images: [pic('bag')],
        tr: { fr: { name: 'Sac à main en cuir', category: 'Accessoires' }, en: { name: 'Leather handbag', category: 'Accessories' } },
      }),
      item('perfume1', 'عطر ورد الطائف', 'عطور', 3900, {
        images: [pic('perfume')], options: [opt('pf0001', '', 0, 0)],
        description: 'عطر شرقي بلمسة ورد.',
        tr: { fr: { name: 'Parfum rose de Taïf', category: 'Parfums' }, en: { name: 'Taif rose perfume', category: 'Perfumes' } },
      }),
      item('watch001', 'ساعة يد فضية', 'إكسسوارات', 12500, {
        images: [pic('watch')],
        tr: { fr: { name: 'Montre argentée', category: 'Accessoires' }, en: { name: 'Silver watch', category: 'Accessories' } },
      }),
      item('glass001', 'نظارات شمسية', 'إكسسوارات', 1900, {
        oldPrice: 2500, images: [pic('glasses')],
        tr: { fr: { name: 'Lunettes de soleil', category: 'Accessoires' }, en: { name: 'Sunglasses', category: 'Accessories' } },
      }),
      item('phones01', 'سماعات لاسلكية', 'إلكترونيات', 8900, {
        images: [pic('headphones')],
        tr: { fr: { name: 'Casque sans fil', category: 'Électronique' }, en: { name: 'Wireless headphones', category: 'Electronics' } },
      }),
      item('bottle01', 'قارورة ماء حافظة', 'منزل', 1500, {
        images: [pic('bottle')],
        tr: { fr: { name: 'Gourde isotherme', category: 'Maison' }, en: { name: 'Insulated bottle', category: 'Home' } },
      }),
      item('hidden01', 'منتج مخفي', 'منزل', 1000, { hidden: true }),
    ],
    ...overrides,
  };
}

// A store whose every merchant text tries to break out of its place in the page.
export function hostileStore() {
  return sampleStore({
    id: 'hostile00001',
    title: `Souk ${injected} & co`,
    tagline: `Tag ${injected}`,
    announcement: `Ann ${injected}`,
    about: `About ${injected}\n- bullet ${injected}`,
    facebook: 'javascript:window.pwned=1',
    instagram: ' JavaScript:window.pwned=1',
    tiktok: 'data:text/html,<script>window.pwned=1</script>',
    langs: ['fr', 'ar'],
    tr: {},
    items: [
      item('evil0001', `</script><script>window.pwned=1</script>${injected}`, `Cat ${injected}`, 1000, {
        description: `Desc ${injected}\n- ${injected}`,
        options: [opt('ev0001', `L ${injected}`), opt('ev0002', 'M')],
      }),
    ],
  });
}

// An item whose dearer option costs more than the item's old price, with Arabic option labels in
// every language: the old price is a saving for "50 مل" only.
export const oudPerfume = item('oud00001', 'عطر العود', 'عطور', 4500, {
  oldPrice: 5000, images: [pic('perfume')],
  options: [opt('oud050', '50 مل'), opt('oud100', '100 مل', 5900)],
  tr: { fr: { name: 'Parfum au oud', category: 'Parfums' }, en: { name: 'Oud perfume', category: 'Perfumes' } },
});
