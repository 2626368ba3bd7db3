// Suggesting a PCT code from what a product is: a medicine from its salts (generic names), read
// in the tariff's order of headings so that a combination takes the code of its earliest family,
// and any other item from keywords of its name. Pure. The codes are suggestions only: the owner
// may always type another. Oriental and homeopathic medicines and chapter 30's non-medicines
// (dressings, kits, gels, ostomy goods) are never suggested.

/** Lower-case, brackets to spaces, white-space runs to one space, trimmed. */
export function preparePctText(text: string | null | undefined): string {
  return (text ?? '').toLowerCase().replace(/[()]/g, ' ').replace(/\s+/g, ' ').trim();
}

/** The salt parts of a prepared generic text. */
export function saltParts(generic: string): string[] {
  return generic
    .split(/\s*(?:\+|,|\/|&|\band\b)\s*/)
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

const INSULIN_BRAND =
  /\b(?:insulin|mixtard|insulatard|actrapid|humulin|humalog|novorapid|novomix|lantus|levemir|tresiba|toujeo|apidra|basaglar|ryzodeg|fiasp|glaritus|insuman)\b/;
const NO_SALT = /^(?:water for injections?|aqua|sterile water|distilled water|none|n\/a)$/;
const SUPPLEMENT_PART =
  /^(?:cranberry\w*(?: extract)?|lutein|zeaxanthin|probiotics?|lactobacillus(?: .*)?|bifidobacter\w*(?: .*)?|ginkgo(?: .*)?|ginseng(?: .*)?|herbal(?: .*)?|herbs|l-?carnitine|co ?enzyme q\w*|coq10|glucosamine(?: .*)?|chondroitin(?: .*)?|omega(?: .*)?|fish oil|honey|stevia(?: .*)?|nutritional supplements?|spf(?: .*)?|shea butter|alpha arbutin|arbutin|glycolic acid|aloe vera(?: .*)?|l-?glutathione|glutathione|myo-? ?inositol|d-chiro inositol|inositol|collagen(?: .*)?|hyaluronic acid|psyllium(?: .*)?|castor oil|liquid paraffin|glycerine?|eucalyptus oil|wintergreen oil|mint|peppermint(?: .*)?|foeniculum(?: .*)?|licorice(?: .*)?|liquorice(?: .*)?|glycyrrhiza(?: .*)?|bromelain|lactase(?: .*)?|urea|allantoin|kojic acid|niacinamide|sodium mono ?fl(?:uo|ou)rophosphate|aqua|water)$/;
const VACCINE = /\bvaccines?\b|\btoxoid\b/;
const TETANUS = /\btetanus\b.*\btox|\btox\w*\b.*\btetanus\b/;
const COMBINED_VACCINE = /\b(?:diphtheria|pertussis|hepatitis)\b/;
const HEPATITIS_B = /\bhepatitis[ -]?b\b|\bhbv\b/;
const TOXIN = /\bbotulinum\b|\b(?:abo|ona|inco)botulinumtoxin\w*/;
const IMMUNOLOGICAL =
  /\b\w+mab\b|\binterferon|\binterleukin|\bepoetin|\bdarbepoetin|\berythropoietin|\bfilgrastim|\bpegfilgrastim|\blenograstim|\bmolgramostim|\bsargramostim|\bbecaplermin|\bpalifermin|\banakinra|\baldesleukin|\betanercept/;
const BLOOD_FRACTION =
  /\bimmun\w*globulin|\bantiserum|\bantisera|\banti[ -]?venom|\bantivenin|\banti[ -]?snake|\banti[ -]?rabies serum|\banti[ -]?d\b|\balbumin\b|\bfactor (?:vii|viii|ix|x)\b|\bfibrinogen\b|\bprothrombin complex/;
const CONTRACEPTIVE =
  /\b(?:ethinyl ?estradiol|ethinyloestradiol|levonorgestrel|norgestrel|desogestrel|gestodene|drospirenone|etonogestrel|norgestimate|nomegestrol|dienogest|nonoxynol)\b/;
const CONTRAST =
  /\bio(?:hexol|pamidol|promide|versol|dixanol|meprol|bitridol|xaglate|xilan)\b|\bdiatrizoate|\bamidotrizoate|\bgado\w+|\bbarium sulph?f?ate\b/;
const PENICILLIN =
  /\b(?:amoxy?i?c+il+in|ampic+il+in|clox+ac+il+in|fluclox+ac+il+in|diclox+ac+il+in|piperac+il+in|ticarc+il+in|carbenic+il+in|bac(?:am|amp)ic+il+in|pivampic+il+in|sultamic+il+in|mecil+inam|pivmecil+inam|oxac+il+in|nafc+il+in|azloc+il+in|mezloc+il+in|temoc+il+in|penicil+in\w*|benzathine|benzylpenicil+in|phenoxymethylpenicil+in|procaine penicil+in|streptomycin)\b/;
const ORAL_PENICILLIN_PART = /^(?:amoxy?i?c+il+in|ampic+il+in|clox+ac+il+in)\b/;
const ORAL_PENICILLIN_FORMS = ['capsule', 'syrup', 'suspension', 'drops'];
const ANTIBIOTIC =
  /\b(?:cef\w+|ceph\w+|azithromycin|clarithromycin|erythromycine?|roxithromycin|spiramycin|telithromycin|fidaxomicin|amikacin|gentamicin|tobramycin|neomycin|kanamycin|netilmicin|framycetin|paromomycin|spectinomycin|doxycycline|tetracycline|minocycline|oxytetracycline|chlortetracycline|demeclocycline|lymecycline|tigecycline|chloramphenicol|thiamphenicol|clindamycin|lincomycin|fusidic acid|sodium fusidate|fusidate|mupirocin|vancomycin|teicoplanin|daptomycin|meropenem|imipenem|ertapenem|doripenem|aztreonam|polymyxin\w*|colistin\w*|colistimethate|bacitracin|gramicidin|tyrothricin|rifampi?cin|rifampin|rifaximin|rifabutin|rifapentine|fosfomycin|fosfomycin trometamol|cycloserine|capreomycin|nystatin|amphotericin\w*|griseofulvin|natamycin|pristinamycin|virginiamycin|retapamulin|doxorubicin|daunorubicin|epirubicin|idarubicin|bleomycin|mitomycin|dactinomycin|actinomycin)\b/;
const INSULIN = /\binsulin\w*\b/;
const CORTICOSTEROID =
  /\b(?:dexamethasone|betamethasone|prednisolone|prednisone|methylprednisolone|hydrocor?ti?sone|hydrocoritsone|cortisone|triamcinolone|flu?c?ticasone|flucticasone|budesonide|mometasone|beclo?methasone|beclometasone|clobetasol|clobetasone|fluocinolone|fluocinonide|fluorometholone|loteprednol\w*|lotepredno\w*|deflazacort|fludrocortisone|halobetasol|ulobetasol|desonide|difluprednate|ciclesonide|flunisolide|diflucortolone|halcinonide|desoximetasone|prednicarbate|fluocortolone|rimexolone|alclometasone|amcinonide|fluprednidene|fluticasone furoate)\b/;
const HORMONE =
  /\b(?:levothyroxine|l-?thyroxine|thyroxine|liothyronine|estradiol|oestradiol|estriol|oestriol|estrone|conjugated (?:o?estrogens?)|o?estrogens?|progesterone|dydrogesterone|medroxyprogesterone|hydroxyprogesterone|norethisterone|norethindrone|megestrol|lynestrenol|allylestrenol|cyproterone|tibolone|danazol|testosterone|nandrolone|oxandrolone|mesterolone|oxytocin|carbetocin|vasopressin|desmopressin|terlipressin|octreotide|lanreotide|somatostatin|somatropin|calcitonin|teriparatide|semaglutide|liraglutide|dulaglutide|exenatide|lixisenatide|tirzepatide|chorionic gonadotr?ophin|\w*gonadotr?ophin|menotropins?|follitropin\w*|urofollitropin|lutropin\w*|triptorelin|leuprorelin|leuprolide|goserelin|buserelin|cetrorelix|ganirelix|gonadorelin|glucagon|adrenaline|epinephrine|noradrenaline|norepinephrine|misoprostol|latanoprost|bimatoprost|travoprost|tafluprost|dinoprostone|dinoprost|alprostadil|carboprost|iloprost|beraprost|epoprostenol)\b/;
const EPHEDRINE = /(?<!pseudo ?|nor ?)\bephedrine\b/;
const PSEUDOEPHEDRINE = /\bpseudo ?ephedrine\b/;
const NOREPHEDRINE = /\bnor ?ephedrine\b|\bphenylpropanolamine\b/;
const ALKALOID =
  /\b(?:caffeine|codeine|dihydrocodeine|ethylmorphine|morphine|pholcodine|noscapine|papaverine|thebaine|buprenorphine|nalbuphine|naloxone|naltrexone|nalmefene|oxycodone|hydrocodone|hydromorphone|atropine|hyoscine|scopolamine|hyoscyamine|homatropine|ipratropium|tiotropium|oxitropium|theophylline|aminophylline|doxofylline|acefylline|etofylline|theobromine|colchicine|thiocolchicoside|quinine|quinidine|ergotamine|dihydroergotamine|ergometrine|methylergometrine|methylergonovine|bromocriptine|cabergoline|lisuride|nicergoline|pilocarpine|physostigmine|galantamine|vincristine|vinblastine|vinorelbine|vindesine|emetine|reserpine|berberine|yohimbine|lobeline|sparteine)\b/;
const COD_LIVER_OIL = /\bcod liver oil\b/;
const VITAMIN =
  /\bvitamins?\b|\bmulti ?vitamins?\b|\b(?:cholecalciferol|ergocalciferol|alfacalcidol|calcitriol|calcifediol|ascorbic acid|sodium ascorbate|folic acid|l-?methylfolate|methylfolate|methyl folate|levomefolate|mecobalamin|methylcobalamin|cyanocobalamin|hydroxocobalamin|thiamine|benfotiamine|riboflavin|nicotinamide|niacinamide|niacin|nicotinic acid|pyridoxine|pyridoxal|panthenol|dexpanthenol|pantothenic acid|calcium pantothenate|biotin|tocopherol\w*|tocotrienol\w*|retinol|retinyl \w+|phytomenadione|phytonadione|menadione|menaquinone|beta[ -]?carotene)\b/;
const ANTIMALARIAL =
  /\b(?:artemisinin|artemether|artesunate|artenimol|artemotil|dihydroartemisinin|artelinic acid|amodiaquine|lumefantrine|mefloquine|piperaquine|pyrimethamine|sulfadoxine|sulphadoxine)\b|(?<!hydroxy)\bchloroquine\b/;
const PARACETAMOL = /\b(?:paracetamol|acetaminophen)\b/;
const COUGH =
  /\b(?:dextromethorphan|guai?fenesin|guaiphenesin|ambroxol|bromhexine|carbocisteine|carbocysteine|acetylcysteine|ivy leaf\w*|hedera helix|ammonium chloride|levodropropizine|dropropizine|butamirate|cloperastine|oxomemazine|dextromethorphane|thyme|cough)\b/;
const SULPHA =
  /\b(?:sulf|sulph)(?:amethoxazole|asalazine|adiazine|acetamide|adimidine|amethizole|isoxazole|aguanidine|anilamide|afurazole)\b|\bco[ -]?trim\w*azole\b|\bsilver sulph?f?adiazine\b/;
const ASPIRIN = /\b(?:aspirin|acetylsalicylic acid|acetyl salicylic acid)\b/;
const EYE_WORD = /\b(?:eye|eyes|ophth?\w*|opti\w*|ocu\w*|occu\w*|visio\w*|lacri\w*|tears?)\b/;
const EYE_AGENT =
  /\b(?:timolol|betaxolol|levobunolol|carteolol|brimonidine|apraclonidine|dorzolamide|brinzolamide|tropicamide|cyclopentolate|olopatadine|nepafenac|bromfenac|ketorolac|naphazoline|tetrahydrozoline|tetryzoline|antazoline|carboxymethyl ?cellulose|carmellose|hypromellose|hydroxypropyl methylcellulose|polyvinyl alcohol|hyaluronic acid|sodium hyaluronate|polyethylene glycol|propylene glycol|trehalose|povidone|lifitegrast|ciclosporin|cyclosporine|azelastine|ketotifen|epinastine|sodium cromoglycate|cromolyn|lodoxamide|alcaftadine|bepotastine)\b/;
const INFUSION_FLUID = /^(?:dextrose|glucose|sodium chloride|normal saline|saline|dextrose saline|half saline)\b/;

export interface PctInput {
  kind: string | null | undefined;
  genericName: string | null | undefined;
  dosageForm: string | null | undefined;
  name: string | null | undefined;
}

/** A medicine's code from its salts, form and name; "" for anything else or no suggestion. */
export function suggestPctCode({ kind, genericName, dosageForm, name }: PctInput): string {
  if (kind !== 'medicine') return '';
  const g = preparePctText(genericName);
  const f = preparePctText(dosageForm);
  const n = preparePctText(name);
  const p = saltParts(g);

  if (g === '') return INSULIN_BRAND.test(n) && f === 'injection' ? '30043100' : '';
  if (NO_SALT.test(g)) return '';
  if (p.every((part) => SUPPLEMENT_PART.test(part))) return '';
  if (VACCINE.test(g)) {
    if (TETANUS.test(g) && !COMBINED_VACCINE.test(g)) return '30024110';
    if (HEPATITIS_B.test(g) && p.length === 1) return '30024120';
    return '30024190';
  }
  if (TOXIN.test(g)) return '30024900';
  if (IMMUNOLOGICAL.test(g)) return '30021500';
  if (BLOOD_FRACTION.test(g)) return '30021200';
  if (CONTRACEPTIVE.test(g)) return '30066000';
  if (CONTRAST.test(g)) return '30063000';
  if (PENICILLIN.test(g)) {
    const oral = p.every((part) => ORAL_PENICILLIN_PART.test(part)) && ORAL_PENICILLIN_FORMS.includes(f);
    return oral ? '30041010' : '30041090';
  }
  if (ANTIBIOTIC.test(g)) return '30042000';
  if (INSULIN.test(g)) return '30043100';
  if (CORTICOSTEROID.test(g)) return '30043200';
  if (HORMONE.test(g)) return '30043900';
  if (EPHEDRINE.test(g)) return '30044100';
  if (PSEUDOEPHEDRINE.test(g)) return '30044200';
  if (NOREPHEDRINE.test(g)) return '30044300';
  if (ALKALOID.test(g)) return '30044900';
  if (COD_LIVER_OIL.test(g) && p.length === 1) return '30045010';
  if (VITAMIN.test(g)) return '30045090';
  if (ANTIMALARIAL.test(g)) return '30046000';
  if (PARACETAMOL.test(g)) return '30049092';
  if (f === 'syrup' && COUGH.test(g)) return '30049091';
  if (SULPHA.test(g)) return '30049080';
  if (ASPIRIN.test(g)) return '30049070';
  if (f === 'ointment') return '30049060';
  if (f === 'drops' && (EYE_WORD.test(n) || EYE_AGENT.test(g))) return '30049050';
  if (f === 'infusion' && p.some((part) => INFUSION_FLUID.test(part))) {
    const fluids = p.filter((part) => part !== 'infusion set');
    if (fluids.every((part) => INFUSION_FLUID.test(part))) return fluids.length < p.length ? '30049030' : '30049040';
  }
  return '30049099';
}

/** Keyword rules for items that are not medicines, tried in order on the prepared name. */
export const PCT_NAME_RULES: readonly (readonly [RegExp, string])[] = [
  [/\badult\b.*\b(?:diapers?|napp(?:y|ies)|pants)\b|\b(?:diapers?|napp(?:y|ies))\b.*\badult\b/, '96190010'],
  [/\b(?:diapers?|napp(?:y|ies)|pampers|huggies|molfix|canbebe|baby pants)\b/, '96190020'],
  [/\b(?:sanitary (?:pads?|napkins?|towels?)|tampons?|panty liners?|maxi pads?)\b/, '96190030'],
  [/\b(?:infant (?:formula|milk)|baby (?:milk|formula|food|cereal)|follow[ -]on (?:formula|milk)|growing[ -]up milk)\b/, '19011000'],
  [/\b(?:baby|wet) wipes?\b/, '34011910'],
  [/\btooth ?paste\b/, '33061010'],
  [/\bshampoos?\b/, '33051000'],
  [/\bcontact lens (?:solution|cleaner)\b/, '33079010'],
  [/\btalcum\b|\bbaby powder\b/, '33049120'],
  [/\bcondoms?\b/, '40141000'],
  [/\b(?:surgical|examination|latex|nitrile) gloves?\b/, '40151200'],
  [/\b(?:drip|infusion|iv) (?:giving )?sets?\b/, '90183920'],
  [/\bsyringes?\b/, '90183110'],
];

/** The first name rule's code, or "". */
export function pctCodeFromName(name: string | null | undefined): string {
  const n = preparePctText(name);
  return PCT_NAME_RULES.find(([pattern]) => pattern.test(n))?.[1] ?? '';
}
